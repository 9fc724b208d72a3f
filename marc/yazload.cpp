// Opening the YAZ module (yazmodule.h) on first use: found from the running
// program's own path, never from the environment, and kept open for the
// rest of the run (YAZ keeps state of its own; closing buys nothing).
#include <marc/yazmodule.h>

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace {

constexpr const char* ModuleName = "marc-yaz.so";

// The path to open: the installed layout beside the program when the module
// is there, else the build tree's own when the program lies inside it; ""
// when the program's own path is unknown (no /proc).
std::string ModulePath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "";
  const std::filesystem::path installed = self.parent_path().parent_path() / SHELVOX_MODULE_DIR / ModuleName;
  const std::string build = SHELVOX_BUILD_DIR;
  const std::string program = self.string();
  if (!std::filesystem::exists(installed, error) && program.size() > build.size() &&
      program.compare(0, build.size(), build) == 0 && program[build.size()] == '/')
    return build + "/lib/shelvox/" + ModuleName;
  return installed.lexically_normal().string();
}

struct Opened {
  const MarcYazModule* Module = nullptr;
  std::string Problem;  // why Module is nullptr
};

Opened Open() {
  Opened o;
  const std::string path = ModulePath();
  if (path.empty()) {
    // A bare name would be looked for along the library path.
    o.Problem = "the MARC module cannot be loaded: the program's own path is unknown (/proc/self/exe)";
    return o;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    o.Problem = "the MARC module cannot be loaded: " + std::string(why ? why : path);
    return o;
  }
  auto entry = reinterpret_cast<const MarcYazModule* (*)()>(dlsym(handle, MarcYazEntry));
  const MarcYazModule* module = entry ? entry() : nullptr;
  if (!module || module->Interface != MarcYazInterface) {
    o.Problem = "the MARC module cannot be loaded: " + path + " is of another build of Shelvox";
    dlclose(handle);
    return o;
  }
  o.Module = module;
  return o;
}

}  // namespace

const MarcYazModule* OpenMarcYaz(std::string& problem) {
  static const Opened opened = Open();  // once, even with threads
  if (!opened.Module) problem = opened.Problem;
  return opened.Module;
}
