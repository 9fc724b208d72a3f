// The labels and cards drawn through cairo's PDF surface, barcodes made by
// zint. Positions are in points from the paper's top left corner (the
// header says why that needs no flip).
#include "shelvox-labels.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <zint.h>

#include <algorithm>
#include <memory>

namespace {

constexpr const char* SansFont = "DejaVu Sans";
constexpr const char* MonoFont = "DejaVu Sans Mono";

// Spine: the largest size at which everything fits, from the size a shelf
// is read at down to the least that is still legible.
constexpr double SpineLargest = 16;
constexpr double SpineSmallest = 7;
constexpr double SpineNameSize = 6;
constexpr double LabelPaddingMm = 1.5;

// Barcode label.
constexpr double TitleSize = 6.5;  // the library's title and the item's short title
constexpr double FiguresSize = 9;  // the reference number under the bars
constexpr double LargestModuleMm = 0.5;
constexpr double QuietZoneModules = 10;  // Code 128's light margin on either side
constexpr double GapMm = 0.6;

void UseFont(cairo_t* cr, const char* family, bool bold, double size) {
  cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double TextWidth(cairo_t* cr, const std::string& utf8) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, utf8.c_str(), &e);
  return e.x_advance;
}

// The height a line takes as a PDF reader measures it: the font's ascent
// and descent.
void LineMetrics(cairo_t* cr, double& ascent, double& descent) {
  cairo_font_extents_t e;
  cairo_font_extents(cr, &e);
  ascent = e.ascent;
  descent = e.descent;
}

// The text at baseline y, centred on x.
void ShowCentred(cairo_t* cr, double x, double y, const std::string& utf8) {
  cairo_move_to(cr, x - TextWidth(cr, utf8) / 2, y);
  cairo_show_text(cr, utf8.c_str());
}

// text (code page 437) cut at a word and ended with an ellipsis until it is
// at most width wide, in UTF-8.
std::string FittedUtf8(cairo_t* cr, std::string text, double width) {
  std::string utf8 = Cp437ToUtf8(text);
  while (!text.empty() && TextWidth(cr, utf8) > width) {
    size_t cut = text.find_last_of(' ', text.size() - 1);
    if (cut == std::string::npos || cut == 0) cut = text.size() - 1;
    text.resize(cut);
    while (!text.empty() && (text.back() == ' ' || text.back() == ',' || text.back() == ';'))
      text.pop_back();
    utf8 = Cp437ToUtf8(text) + "\xE2\x80\xA6";  // …
  }
  return text.empty() ? std::string() : utf8;
}

// The title up to the first of ISBD's separators: the title proper.
std::string TitleProper(const std::string& title) {
  std::string text = TrimBlanks(title);
  for (const char* separator : {" : ", " / ", " = ", " ; "})
    if (size_t at = text.find(separator); at != std::string::npos) text.resize(at);
  return text;
}

struct Box {
  double X, Y, W, H;  // points
};

// ---------------------------------------------------------------------------

void DrawSpine(cairo_t* cr, const Box& label, const LabelItem& item, const LabelOptions& options,
               std::vector<std::string>& notes) {
  const double pad = LabelPaddingMm * PointsPerMm;
  const Box inner = {label.X + pad, label.Y + pad, label.W - 2 * pad, label.H - 2 * pad};
  double nameHeight = 0, nameAscent = 0, nameDescent = 0;
  std::string name;
  if (!options.ShortName.empty()) {
    UseFont(cr, SansFont, false, SpineNameSize);
    LineMetrics(cr, nameAscent, nameDescent);
    nameHeight = nameAscent + nameDescent;
    name = options.ShortName;
    // A name wider than the label is cut (by characters: it is UTF-8).
    while (!name.empty() && TextWidth(cr, name) > inner.W) {
      // One character off the end: its continuation bytes, then its first.
      unsigned char last;
      do {
        last = static_cast<unsigned char>(name.back());
        name.pop_back();
      } while (!name.empty() && (last & 0xC0) == 0x80);
    }
  }
  const std::string letters = TrimBlanks(item.Book.CallLetters);
  const std::string classNo = TrimBlanks(item.Book.ClassNo);
  std::vector<std::string> lines;
  double size = SpineLargest, ascent = 0, descent = 0;
  // Whether the class number is broken is settled at the largest size, by
  // the label's width, as a librarian would; the lines then get smaller
  // until they fit the height, not unbroken again.
  UseFont(cr, SansFont, true, size);
  const bool broken = TextWidth(cr, Cp437ToUtf8(classNo)) > inner.W;
  for (;; size -= 0.5) {
    UseFont(cr, SansFont, true, size);
    LineMetrics(cr, ascent, descent);
    const auto fits = [&](std::string_view text) {
      return TextWidth(cr, Cp437ToUtf8(text)) <= inner.W;
    };
    lines = BreakClassNumber(
        classNo, [&](std::string_view text) { return !(broken && text == classNo) && fits(text); });
    if (!letters.empty()) {
      for (const std::string& piece : BreakClassNumber(letters, fits)) lines.push_back(piece);
    }
    const double height = lines.size() * (ascent + descent) + nameHeight;
    if (height <= inner.H || size - 0.5 < SpineSmallest) break;
  }
  const double lineHeight = ascent + descent;
  const size_t room = static_cast<size_t>(std::max(0.0, (inner.H - nameHeight) / lineHeight));
  if (lines.size() > room) {
    std::string refNo = TrimBlanks(item.Book.RefNo);
    notes.push_back("item " + refNo + ": the call number \"" +
                    Cp437ToUtf8(TrimBlanks(item.Book.ClassNo)) + " " + Cp437ToUtf8(letters) +
                    "\" does not fit a spine label of this sheet; its last " +
                    std::to_string(lines.size() - room) + " line(s) left off");
    lines.resize(room);
  }
  // The lines as one block in the middle of the room above the name.
  double y = inner.Y + (inner.H - nameHeight - lines.size() * lineHeight) / 2;
  for (const std::string& line : lines) {
    ShowCentred(cr, inner.X + inner.W / 2, y + ascent, Cp437ToUtf8(line));
    y += lineHeight;
  }
  if (!name.empty()) {
    UseFont(cr, SansFont, false, SpineNameSize);
    ShowCentred(cr, inner.X + inner.W / 2, inner.Y + inner.H - nameDescent, name);
  }
}

// ---------------------------------------------------------------------------

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// The bars of text as Code 128, drawn in the box with their quiet zones,
// centred. False with zint's reason when it refuses the text.
bool DrawBarcode(cairo_t* cr, const Box& box, const std::string& text, std::string& problem) {
  std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
  if (!symbol) {
    problem = "zint: no memory";
    return false;
  }
  symbol->symbology = BARCODE_CODE128;
  symbol->show_hrt = 0;  // the figures are drawn below as text a PDF reader can find
  int error = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(text.data()),
                              static_cast<int>(text.size()));
  if (error < ZINT_ERROR) error = ZBarcode_Buffer_Vector(symbol.get(), 0);
  if (error >= ZINT_ERROR) {
    problem = std::string("zint: ") + symbol->errtxt;
    return false;
  }
  const zint_vector* vector = symbol->vector;
  const double modules = symbol->width;
  const double unitsPerModule = vector->width / modules;
  const double module =
      std::min(LargestModuleMm * PointsPerMm, box.W / (modules + 2 * QuietZoneModules));
  const double left = box.X + (box.W - modules * module) / 2;
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const zint_vector_rect* r = vector->rectangles; r; r = r->next) {
    cairo_rectangle(cr, left + r->x / unitsPerModule * module, box.Y,
                    r->width / unitsPerModule * module, box.H);
  }
  cairo_fill(cr);
  return true;
}

bool DrawBarcodeLabel(cairo_t* cr, const Box& label, const LabelItem& item,
                      const LabelOptions& options, std::string& problem) {
  const double pad = LabelPaddingMm * PointsPerMm;
  const Box inner = {label.X + pad, label.Y + pad, label.W - 2 * pad, label.H - 2 * pad};
  const double gap = GapMm * PointsPerMm;
  double titleAscent, titleDescent, figuresAscent, figuresDescent;
  UseFont(cr, SansFont, false, TitleSize);
  LineMetrics(cr, titleAscent, titleDescent);
  UseFont(cr, SansFont, true, FiguresSize);
  LineMetrics(cr, figuresAscent, figuresDescent);
  const double titleHeight = titleAscent + titleDescent;
  const double figuresHeight = figuresAscent + figuresDescent;

  double top = inner.Y;
  const std::string library = TrimBlanks(options.LibraryTitle);
  if (!library.empty()) {
    UseFont(cr, SansFont, false, TitleSize);
    ShowCentred(cr, inner.X + inner.W / 2, top + titleAscent, FittedUtf8(cr, library, inner.W));
    top += titleHeight + gap;
  }
  double bottom = inner.Y + inner.H;
  const std::string shortTitle = TitleProper(item.Book.Title);
  if (!shortTitle.empty()) {
    UseFont(cr, SansFont, false, TitleSize);
    ShowCentred(cr, inner.X + inner.W / 2, bottom - titleDescent,
                FittedUtf8(cr, shortTitle, inner.W));
    bottom -= titleHeight;
  }
  const std::string refNo = TrimBlanks(item.Book.RefNo);
  UseFont(cr, SansFont, true, FiguresSize);
  ShowCentred(cr, inner.X + inner.W / 2, bottom - figuresDescent, Cp437ToUtf8(refNo));
  bottom -= figuresHeight + gap;
  return DrawBarcode(cr, {inner.X, top, inner.W, bottom - top}, refNo, problem);
}

// ---------------------------------------------------------------------------

void DrawCard(cairo_t* cr, const Box& card, const CatalogCard& text) {
  UseFont(cr, MonoFont, false, CardFontSize);
  double ascent, descent;
  LineMetrics(cr, ascent, descent);
  const double advance = TextWidth(cr, "0");
  const double left = card.X + CardLeftMm * PointsPerMm;
  const double top = card.Y + CardTopMm * PointsPerMm;
  for (const CardLine& line : text.Lines) {
    cairo_move_to(cr, left + line.Column * advance, top + line.Row * CardLineHeight + ascent);
    cairo_show_text(cr, Cp437ToUtf8(line.Text).c_str());
  }
}

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool MakeLabelsPdf(const std::vector<LabelItem>& items, const LabelOptions& options,
                   std::string& pdf, std::string& problem, std::vector<std::string>& notes) {
  const LabelSheet& sheet = *options.Placement.Sheet;
  pdf.clear();
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      AppendToString, &pdf, sheet.PageWidth * PointsPerMm, sheet.PageHeight * PointsPerMm);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "shelvox-labels");
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE,
                                 options.Kind == LabelKind::Spine     ? "Spine labels"
                                 : options.Kind == LabelKind::Barcode ? "Barcode labels"
                                                                      : "Catalog cards");
  cairo_t* cr = cairo_create(surface);
  const int perSheet = sheet.Across * sheet.Down;
  int place = options.Skip;
  bool pageOpen = false;
  const Box labelSize = {0, 0, sheet.LabelWidth * PointsPerMm, sheet.LabelHeight * PointsPerMm};
  auto nextBox = [&]() {
    if (pageOpen && place % perSheet == 0) cairo_show_page(cr);
    pageOpen = true;
    double x, y;
    LabelCorner(options.Placement, place++, x, y);
    const Box box = {x * PointsPerMm, y * PointsPerMm, labelSize.W, labelSize.H};
    if (options.Outline) {
      cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
      cairo_set_line_width(cr, 0.3);
      cairo_rectangle(cr, box.X, box.Y, box.W, box.H);
      cairo_stroke(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
    }
    return box;
  };
  bool drawn = true;
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const LabelItem& item : items) {
    if (options.Kind == LabelKind::Spine) {
      DrawSpine(cr, nextBox(), item, options, notes);
    } else if (options.Kind == LabelKind::Barcode) {
      std::string why;
      if (!DrawBarcodeLabel(cr, nextBox(), item, options, why))
        notes.push_back("item " + TrimBlanks(item.Book.RefNo) + ": no barcode (" + why + ")");
    } else {
      for (const CatalogCard& card : CardSetOf(item)) DrawCard(cr, nextBox(), card);
    }
  }
  if (pageOpen) cairo_show_page(cr);
  // A drawing error leaves the context unusable without touching the
  // surface: the PDF would lack what was drawn after it.
  const cairo_status_t drawing = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status =
      drawing != CAIRO_STATUS_SUCCESS ? drawing : cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    problem = std::string("cairo: ") + cairo_status_to_string(status);
    drawn = false;
  }
  cairo_surface_destroy(surface);
  // The font caches cairo and fontconfig keep for the process, let go so
  // that a run ends with nothing held (and the leak checker sees none).
  cairo_debug_reset_static_data();
  FcFini();
  return drawn;
}
