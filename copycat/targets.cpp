// SHLV.TGT: the catalogs a look-up asks, one a line.
#include <copycat/copycat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace {

// The cast is needed because isalnum is undefined for a negative char, which a byte above 127 can
// be.
bool NameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// host:port/database with a host of letters, digits, "." "-" and a port
// of digits; a web address (z3950 false) may leave out the port and the
// path.
bool HostPortPath(std::string_view text, bool z3950) {
  // Without a ":" or "/" the search gives npos, and min turns that into the text's length, so the
  // whole text counts as host.
  const size_t hostEnd = std::min(text.find_first_of(":/"), text.size());
  if (hostEnd == 0) return false;
  for (char c : text.substr(0, hostEnd))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  size_t at = hostEnd;
  if (at < text.size() && text[at] == ':') {
    const size_t portEnd = std::min(text.find('/', at), text.size());
    const std::string_view port = text.substr(at + 1, portEnd - at - 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    at = portEnd;
  } else if (z3950) {
    return false;  // a Z39.50 server has no port everyone agrees on
  }
  if (at == text.size()) return !z3950;
  // The host ends at ":" or "/" and a port at "/" or the end of the text, so the character at this
  // point is a "/" and is stepped over. For "host:210/db", at is 8 and the path is "db".
  const std::string_view path = text.substr(at + 1);
  // The unsigned comparison refuses spaces and control characters but lets bytes above 127
  // through.
  for (char c : path)
    if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\'' || c == '\\') return false;
  return !z3950 || !path.empty();
}

}  // namespace

// The target is reset before any check, so a refused address leaves only Name set; problem is
// written only on failure.
bool TargetOfAddress(std::string_view address, Target& target, std::string& problem) {
  target = Target{};
  target.Name = std::string(address);
  if (address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0) {
    const size_t start = address.find("//") + 2;
    if (!HostPortPath(address.substr(start), false)) {
      problem = "an SRU address is http://host:port/path (the port may be left out)";
      return false;
    }
    target.Protocol = TargetProtocol::Sru;
    target.Address = std::string(address);
    return true;
  }
  std::string_view rest = address;
  if (rest.rfind("z3950://", 0) == 0) rest.remove_prefix(8);
  if (!HostPortPath(rest, true)) {
    problem = "a Z39.50 address is host:port/database (or z3950://host:port/database), an SRU one http://host:port/path";
    return false;
  }
  target.Protocol = TargetProtocol::Z3950;
  target.Address = std::string(rest);
  return true;
}

// A file that cannot be opened gives an empty list with Found false and no problem. A bad line
// adds one problem and is skipped, and the lines after it are still read.
TargetList ReadTargets(const std::string& path) {
  TargetList list;
  std::ifstream in(path);
  if (!in) return list;
  list.Found = true;
  std::string line;
  // Blank and comment lines are counted too, so the number in a problem matches the line in the
  // file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    if (fields.empty() || fields[0][0] == '#') continue;
    const std::string where = std::string(TargetsFileName) + " line " + std::to_string(number) + ": ";
    if (fields.size() < 2 || fields.size() > 4) {
      list.Problems.push_back(where + "give NAME ADDRESS [SYNTAX [CHARSET]]");
      continue;
    }
    bool nameOk = fields[0].size() <= 20;
    for (char c : fields[0]) nameOk = nameOk && NameCharacter(c);
    if (!nameOk) {
      list.Problems.push_back(where + "the name \"" + fields[0] + "\" is not up to 20 letters, digits, - and _");
      continue;
    }
    Target target;
    std::string problem;
    if (!TargetOfAddress(fields[1], target, problem)) {
      list.Problems.push_back(where + problem);
      continue;
    }
    // Must follow TargetOfAddress, which resets the target and puts the address in Name.
    target.Name = fields[0];
    // A "-" keeps the default syntax, so that a charset can be given without choosing one.
    if (fields.size() > 2 && fields[2] != "-") target.Syntax = fields[2];
    if (fields.size() > 3) target.Charset = fields[3];
    list.Targets.push_back(std::move(target));
  }
  return list;
}
