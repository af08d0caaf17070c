/*
 * Turns the program's text resources into menus, accelerators and tool bars, draws the tool-bar
 * icons and the program icon, and lays out the dialog templates. AppRegisterResources is the entry
 * point: it parses each text, draws an icon for each tool-bar command through the kToolIcons
 * table, and registers the results by number. AppAddProgramMenus works on what is registered
 * already, merging rows of main menu 128 into the document windows' menus, so it has to run after
 * the main menu and those menus are in place. The command numbers here must agree with those
 * written in the text resources.
 */
#include "app/app_resources.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <charconv>
#include <string>

#include "notation/metrics/glyph_metrics.h"
#include "platform/core/resources.h"
#include "platform/gdi/music_font_selector.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/dialog.h"

namespace {

// Drops carriage returns too, so text with CRLF line ends reads the same once the callers have
// split it at the newline.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

UINT ParseUint(std::string_view s) {
  UINT v = 0;
  // Stops at the first character that is not a digit and leaves v at 0 when there are no leading
  // digits or the number doesn't fit.
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only the two characters \t become a tab, which divides a caption from its shortcut text;
    // another backslash stays as written.
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 't') {
      out.push_back('\t');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Music-font glyphs for the note and palette-like buttons: the stemmed
// quarter note the voice buttons use, and the treble clef symbol.
constexpr char32_t kQuarterNote = '>';
const char32_t kGClef = qv::notation::NotaGlyphCharCode(24);

void Glyph(QPainter& p, char32_t code, QColor color, int size, QPointF at) {
  // The face is looked up at each call, so icons drawn later use the face in force then. The point
  // given is the left end of the baseline, not a corner of the glyph.
  QFont f(QString::fromStdString(qv::AppMusicFontFace()));
  f.setPixelSize(size);
  p.setFont(f);
  p.setPen(color);
  p.drawText(at, QString::fromUcs4(&code, 1));
}

}  // namespace

std::vector<std::uint8_t> AppPngBytes(const QImage& img) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return {bytes.begin(), bytes.end()};
}

// Reads one row per line, two spaces of indent per level: "caption = id" is a command, "-" a
// separator, and a line without " = " opens a popup for the deeper lines after it. So "&File",
// then "  &Open = 57601", gives a File popup holding one command.
std::vector<MenuItem> AppParseMenu(std::string_view text) {
  std::vector<MenuItem> root;
  // stack[n] points to the list that takes rows of level n. A list that grows may move its items,
  // and with them the popups the deeper pointers refer to; cutting the stack to level + 1 before
  // each push drops those pointers first.
  std::vector<std::vector<MenuItem>*> stack{&root};
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    line = Trim(line);
    if (line.empty()) continue;
    const std::size_t level = indent / 2;
    if (level + 1 > stack.size()) continue;  // an orphan line
    stack.resize(level + 1);
    std::vector<MenuItem>& items = *stack.back();
    if (line == "-") {
      items.push_back({});
      continue;
    }
    // Searching from the right lets a caption contain " = " itself.
    const std::size_t eq = line.rfind(" = ");
    if (eq == std::string_view::npos) {
      items.push_back({Unescape(line), 0, {}});
      stack.push_back(&items.back().popup);
    } else {
      items.push_back({Unescape(Trim(line.substr(0, eq))), ParseUint(Trim(line.substr(eq + 3))), {}});
    }
  }
  return root;
}

std::vector<ACCEL> AppParseAccelerators(std::string_view text) {
  std::vector<ACCEL> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = Trim(text.substr(pos, nl - pos));
    pos = nl + 1;
    // The command follows the last space, so "Ctrl+Shift+S 57604" splits into the keys and 57604.
    // A line without a space is skipped.
    const std::size_t sp = line.rfind(' ');
    if (line.empty() || sp == std::string_view::npos) continue;
    std::string_view keys = line.substr(0, sp);
    ACCEL a;
    a.fVirt = FVIRTKEY;
    a.cmd = static_cast<WORD>(ParseUint(line.substr(sp + 1)));
    // Takes one modifier off the front per pass, leaving the key name; a modifier it does not know
    // is dropped without effect on the flags.
    while (true) {
      const std::size_t plus = keys.find('+');
      if (plus == std::string_view::npos) break;
      const std::string_view mod = keys.substr(0, plus);
      if (mod == "Ctrl") a.fVirt |= FCONTROL;
      else if (mod == "Shift") a.fVirt |= FSHIFT;
      else if (mod == "Alt") a.fVirt |= FALT;
      keys.remove_prefix(plus + 1);
    }
    // Virtual-key codes of letters and digits equal their ASCII capitals and digits, so letters
    // must be written as capitals. Function keys are numbered in a row: F5 gives VK_F1 + 4.
    if (keys.size() == 1) a.key = static_cast<WORD>(keys[0]);
    else if (keys == "Space") a.key = VK_SPACE;
    else if (keys == "Delete") a.key = VK_DELETE;
    else if (keys == "Insert") a.key = VK_INSERT;
    else if (keys.size() >= 2 && keys[0] == 'F') a.key = static_cast<WORD>(VK_F1 + ParseUint(keys.substr(1)) - 1);
    if (a.key != 0) out.push_back(a);
  }
  return out;
}

std::vector<UINT> AppParseToolBar(std::string_view text) {
  std::vector<UINT> ids;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n')) ++pos;
    std::size_t end = pos;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    if (end == pos) break;
    const std::string_view tok = text.substr(pos, end - pos);
    // "57600 57601 | 57603" gives four entries, the third being ID_SEPARATOR.
    ids.push_back(tok == "|" ? ID_SEPARATOR : ParseUint(tok));
    pos = end;
  }
  return ids;
}

namespace {

// Commands whose tool-bar buttons get a drawn icon.
enum : UINT {
  // These numbers are matched against the ids parsed from the tool-bar texts and the menus. Where
  // a kToolIcons row covers a span, as from kIdImageRotateLeft to kIdImageRotateRight, the ids
  // must stay adjacent.
  kIdOnlineHelp = 331,
  kIdText = 16529,
  kIdLyric = 16530,
  kIdChordSymbol = 16531,
  kIdImageInformation = 32815,
  kIdPageSetup = 32818,
  kIdNoteButton = 32839,
  kIdClefButton = 32851,
  kIdClefPalette = 32855,
  kIdRecognize = 32863,
  kIdBeginRecognition = 32864,
  kIdAcquire = 32867,
  kIdPlay = 32869,
  kIdStop = 32870,
  kIdRecord = 32871,
  kIdMidiInput = 32913,
  kIdOpenMusic = 32914,
  kIdOpenImage = 32915,
  kIdTempoController = 32931,
  kIdVelocityController = 32932,
  kIdClefTools = 33134,
  kIdClefText = 33159,
  kIdPenSwitch = 33173,
  kIdNoteButton2 = 33189,
  kIdImageSelect = 97,
  kIdImageLine = 98,
  kIdImageBrush = 99,
  kIdImageDeskew = 100,
  kIdImageZoom = 101,
  kIdImageRotateLeft = 142,
  kIdImageRotateRight = 143,
  kIdImageInvert = 32771,
  kIdPreviewPrint = 34109,
  kIdPreviewPage = 34110,
  kIdPreviewPages = 34111,
  kIdFileNew = 57600,
  kIdFileOpen = 57601,
  kIdFileSave = 57603,
  kIdFileSaveAs = 57604,
  kIdFilePrint = 57607,
  kIdEditCopy = 57634,
  kIdEditCut = 57635,
  kIdEditPaste = 57637,
  kIdEditUndo = 57643,
  kIdEditRedo = 57644,
  kIdAppAbout = 57664,
};

// The icon canvas and its palette.
constexpr int kIconWidth = 16, kIconHeight = 15;
const QColor kInk(40, 40, 40), kPaper(250, 250, 240), kBlue(40, 90, 190), kRed(200, 40, 40), kGreen(30, 140, 60);

// A sheet with a folded corner.
void Page(QPainter& p, QColor fill) {
  // Coordinates ending in .5 run through pixel centres, so one-pixel outlines stay sharp under
  // antialiasing. The brush stays set afterwards: DrawPageSetup's dotted frame is filled with this
  // same white.
  p.setPen(kInk);
  p.setBrush(fill);
  QPainterPath path;
  path.moveTo(3.5, 1.5);
  path.lineTo(10.5, 1.5);
  path.lineTo(13.5, 4.5);
  path.lineTo(13.5, 13.5);
  path.lineTo(3.5, 13.5);
  path.closeSubpath();
  p.drawPath(path);
}

void Staff(QPainter& p, double x0, double x1) {
  p.setPen(QPen(kInk, 0.6));
  for (int i = 0; i < 4; ++i) p.drawLine(QPointF(x0, 5.5 + 2 * i), QPointF(x1, 5.5 + 2 * i));
}

void Lettering(QPainter& p, const QColor& color, const QString& text) {
  p.setPen(color);
  p.setFont(QFont(QStringLiteral("Liberation Serif"), 9, QFont::Bold));
  p.drawText(QRectF(0, 0, 16, 15), Qt::AlignCenter, text);
}

// The drawing functions share one signature so that kToolIcons can hold pointers to them; those
// that leave the command unnamed draw the same picture for each id.
void DrawStaffPage(QPainter& p, UINT) {
  Page(p, Qt::white);
  Staff(p, 5, 12);
}

void DrawFolder(QPainter& p, UINT) {
  p.setPen(kInk);
  p.setBrush(QColor(230, 190, 90));
  p.drawRect(QRectF(1.5, 4.5, 12, 9));
  p.setBrush(QColor(250, 215, 120));
  p.drawPolygon(QPolygonF({{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}}));
}

void DrawMusicFolder(QPainter& p, UINT command) {
  DrawFolder(p, command);
  Glyph(p, kQuarterNote, kBlue, 12, {8, 11});
}

void DrawImagePage(QPainter& p, UINT) {
  Page(p, Qt::white);
  p.fillRect(QRectF(5, 6, 7, 6), QColor(120, 120, 120));
}

void DrawDisk(QPainter& p, UINT) {
  p.setPen(kInk);
  p.setBrush(kBlue);
  p.drawRect(QRectF(1.5, 1.5, 13, 12));
  p.setBrush(kPaper);
  p.drawRect(QRectF(4.5, 1.5, 7, 5));
  p.fillRect(QRectF(4, 9, 8, 4), Qt::white);
}

void DrawScissors(QPainter& p, UINT) {
  p.setPen(QPen(kInk, 1.2));
  p.drawLine(QPointF(4, 1), QPointF(10, 10));
  p.drawLine(QPointF(12, 1), QPointF(6, 10));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(5, 12), 2, 2);
  p.drawEllipse(QPointF(11, 12), 2, 2);
}

void DrawTwoSheets(QPainter& p, UINT) {
  p.setPen(kInk);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(1.5, 1.5, 8, 9));
  // Painted second, so its white fill hides the overlapped corner of the first sheet.
  p.drawRect(QRectF(6.5, 4.5, 8, 9));
}

void DrawClipboard(QPainter& p, UINT) {
  p.setPen(kInk);
  p.setBrush(QColor(190, 140, 80));
  p.drawRect(QRectF(1.5, 2.5, 10, 11));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(6.5, 5.5, 8, 9));
}

// Undo turns to the left, redo (its mirror image) to the right.
void DrawTurnArrow(QPainter& p, UINT command) {
  // A command that is neither undo nor rotate-left gets the right-hand arrow. The two shapes
  // mirror each other about x = 8: the arc runs from 13 to 3 for undo and from 3 to 13 for redo.
  const bool undo = command == kIdEditUndo || command == kIdImageRotateLeft;
  QPainterPath arc;
  arc.moveTo(undo ? 13 : 3, 12);
  arc.cubicTo(undo ? 13 : 3, 4, undo ? 5 : 11, 3, undo ? 3 : 13, 7);
  p.setPen(QPen(kBlue, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawPath(arc);
  p.setBrush(kBlue);
  p.setPen(Qt::NoPen);
  if (undo) p.drawPolygon(QPolygonF({{1, 4}, {6, 5}, {2, 10}}));
  else p.drawPolygon(QPolygonF({{15, 4}, {10, 5}, {14, 10}}));
}

void DrawPrinter(QPainter& p, UINT) {
  p.setPen(kInk);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(4.5, 1.5, 7, 5));
  p.setBrush(QColor(170, 170, 170));
  p.drawRect(QRectF(1.5, 6.5, 13, 6));
}

// A blue disc with "i" (about) or "?" (online help).
void DrawInfoDisc(QPainter& p, UINT command) {
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawEllipse(QRectF(1, 0.5, 14, 14));
  p.setPen(Qt::white);
  p.setFont(QFont(QStringLiteral("Liberation Serif"), 9, QFont::Bold));
  p.drawText(QRectF(1, 0.5, 14, 14), Qt::AlignCenter,
             command == kIdOnlineHelp ? QStringLiteral("?") : QStringLiteral("i"));
}

void DrawPlay(QPainter& p, UINT) {
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  p.drawPolygon(QPolygonF({{4, 2}, {13, 7.5}, {4, 13}}));
}

void DrawStop(QPainter& p, UINT) { p.fillRect(QRectF(3.5, 3, 9, 9), kInk); }

void DrawRecord(QPainter& p, UINT) {
  p.setPen(Qt::NoPen);
  p.setBrush(kRed);
  p.drawEllipse(QRectF(3, 2.5, 10, 10));
}

void DrawKeyboard(QPainter& p, UINT) {
  p.setPen(kInk);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(1.5, 3.5, 13, 9));
  for (int x = 4; x < 14; x += 3) p.fillRect(QRectF(x, 4, 1.5, 5), kInk);
}

void DrawNotePage(QPainter& p, UINT) {
  Page(p, Qt::white);
  Glyph(p, kQuarterNote, kInk, 12, {6, 12});
}

void DrawScanner(QPainter& p, UINT) {
  p.setPen(kInk);
  p.setBrush(QColor(200, 200, 210));
  p.drawRect(QRectF(1.5, 6.5, 13, 6));
  p.fillRect(QRectF(3, 8, 10, 1.5), kBlue);
}

void DrawQuarterNote(QPainter& p, UINT) { Glyph(p, kQuarterNote, kInk, 13, {1, 13}); }

void DrawTextLetter(QPainter& p, UINT) { Lettering(p, kInk, QStringLiteral("T")); }
void DrawLyricSyllable(QPainter& p, UINT) { Lettering(p, kInk, QStringLiteral("la")); }
void DrawChordName(QPainter& p, UINT) { Lettering(p, kInk, QStringLiteral("C7")); }

// Tempo (blue) and velocity (red) controllers: a rising curve.
void DrawControllerCurve(QPainter& p, UINT command) {
  p.setPen(QPen(command == kIdTempoController ? kBlue : kRed, 1.4));
  QPainterPath c;
  c.moveTo(1, 12);
  c.cubicTo(5, 12, 6, 3, 15, 3);
  p.drawPath(c);
}

// Drawn by the Image tool bar itself: a clear image.
void DrawNothing(QPainter&, UINT) {}

void DrawInfoPage(QPainter& p, UINT) {
  Page(p, Qt::white);
  p.setPen(kBlue);
  p.drawText(QRectF(3, 2, 11, 12), Qt::AlignCenter, QStringLiteral("i"));
}

void DrawPageSetup(QPainter& p, UINT) {
  Page(p, Qt::white);
  p.setPen(QPen(kInk, 0.8, Qt::DotLine));
  p.drawRect(QRectF(5.5, 4.5, 6, 7));
}

// The image tools (rotate, crop, invert, ...): a grey page numbered 1 to 8.
// The image window's tools.
void DrawSelectionFrame(QPainter& p, UINT) {
  p.setPen(QPen(kInk, 1, Qt::DashLine));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(2.5, 2.5, 11, 10));
}

void DrawLineTool(QPainter& p, UINT) {
  p.setPen(QPen(kInk, 1.6));
  p.drawLine(QPointF(2, 13), QPointF(14, 2));
}

void DrawBrushTool(QPainter& p, UINT) {
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawEllipse(QPointF(8, 7.5), 4, 4);
}

void DrawDeskewTool(QPainter& p, UINT) {
  p.setPen(QPen(kInk, 1));
  p.drawLine(QPointF(1, 11), QPointF(15, 11));
  p.setPen(QPen(kRed, 1.6));
  p.drawLine(QPointF(1, 11), QPointF(15, 5));
}

void DrawMagnifier(QPainter& p, UINT) {
  p.setPen(QPen(kInk, 1.6));
  p.setBrush(kPaper);
  p.drawEllipse(QPointF(6.5, 6), 4, 4);
  p.drawLine(QPointF(9.5, 9), QPointF(14, 13.5));
}

void DrawInvert(QPainter& p, UINT) {
  p.setPen(kInk);
  p.setBrush(kPaper);
  p.drawRect(QRectF(2.5, 2.5, 11, 10));
  // Starting at x = 8, the middle of the frame, this leaves the left half light and the right half
  // dark.
  p.fillRect(QRectF(8, 3, 5.5, 9.5), kInk);
}

void DrawTrebleClef(QPainter& p, UINT) { Glyph(p, kGClef, kInk, 12, {4, 12}); }

// The commands from `first` to `last` share one drawing.
struct ToolIcon {
  UINT first, last;
  void (*draw)(QPainter& p, UINT command);
};

// AppDrawToolIcon takes the first row that fits, so spans should not overlap. A tool-bar command
// gets a picture by having a row here.
constexpr ToolIcon kToolIcons[] = {
    {kIdFileNew, kIdFileNew, DrawStaffPage},
    {kIdPreviewPage, kIdPreviewPages, DrawStaffPage},
    {kIdFileOpen, kIdFileOpen, DrawFolder},
    {kIdOpenMusic, kIdOpenMusic, DrawMusicFolder},
    {kIdOpenImage, kIdOpenImage, DrawImagePage},
    {kIdFileSave, kIdFileSave, DrawDisk},
    {kIdEditCut, kIdEditCut, DrawScissors},
    {kIdEditCopy, kIdEditCopy, DrawTwoSheets},
    {kIdEditPaste, kIdEditPaste, DrawClipboard},
    {kIdEditUndo, kIdEditUndo, DrawTurnArrow},
    {kIdEditRedo, kIdEditRedo, DrawTurnArrow},
    {kIdFilePrint, kIdFilePrint, DrawPrinter},
    {kIdPreviewPrint, kIdPreviewPrint, DrawPrinter},
    {kIdAppAbout, kIdAppAbout, DrawInfoDisc},
    {kIdOnlineHelp, kIdOnlineHelp, DrawInfoDisc},
    {kIdPlay, kIdPlay, DrawPlay},
    {kIdStop, kIdStop, DrawStop},
    {kIdRecord, kIdRecord, DrawRecord},
    {kIdMidiInput, kIdMidiInput, DrawKeyboard},
    {kIdRecognize, kIdRecognize, DrawNotePage},
    {kIdAcquire, kIdAcquire, DrawScanner},
    {kIdNoteButton, kIdNoteButton, DrawQuarterNote},
    {kIdNoteButton2, kIdNoteButton2, DrawQuarterNote},
    {kIdText, kIdText, DrawTextLetter},
    {kIdLyric, kIdLyric, DrawLyricSyllable},
    {kIdChordSymbol, kIdChordSymbol, DrawChordName},
    {kIdTempoController, kIdVelocityController, DrawControllerCurve},
    {kIdPenSwitch, kIdPenSwitch, DrawNothing},
    {kIdImageInformation, kIdImageInformation, DrawInfoPage},
    {kIdPageSetup, kIdPageSetup, DrawPageSetup},
    {kIdImageSelect, kIdImageSelect, DrawSelectionFrame},
    {kIdImageLine, kIdImageLine, DrawLineTool},
    {kIdImageBrush, kIdImageBrush, DrawBrushTool},
    {kIdImageDeskew, kIdImageDeskew, DrawDeskewTool},
    {kIdImageZoom, kIdImageZoom, DrawMagnifier},
    {kIdImageRotateLeft, kIdImageRotateRight, DrawTurnArrow},
    {kIdImageInvert, kIdImageInvert, DrawInvert},
    {kIdClefPalette, kIdClefPalette, DrawTrebleClef},
    {kIdClefButton, kIdClefButton, DrawTrebleClef},
    {kIdClefTools, kIdClefTools, DrawTrebleClef},
    {kIdClefText, kIdClefText, DrawTrebleClef},
};

}  // namespace

QImage AppProgramIconImage(int side) {
  // Drawn on the desktop icon's 128-unit square.
  constexpr double kUnits = 128;
  QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // From here on coordinates are in 128ths of the side: at side 32 the scale is 0.25 and the
  // outline of width 4 becomes one pixel.
  p.scale(side / kUnits, side / kUnits);
  const QColor ink(0x3b, 0x3a, 0x36), black(0x1c, 0x1b, 0x19);
  p.setPen(QPen(ink, 4));
  p.setBrush(QColor(0xf7, 0xf3, 0xe8));
  p.drawRoundedRect(QRectF(6, 6, 116, 116), 18, 18);
  p.setPen(QPen(ink, 2));
  for (int y = 36; y <= 92; y += 14) p.drawLine(QPointF(16, y), QPointF(112, y));
  p.setPen(Qt::NoPen);
  p.setBrush(black);
  p.save();
  p.translate(53, 88);
  p.rotate(-22);
  p.drawEllipse(QPointF(0, 0), 15, 10.5);
  p.restore();
  // The stem's right edge, 63 + 5 = 68, meets the rightmost reach of the unrotated head, 53 + 15,
  // and the flag starts from its top corner at (68, 24).
  p.drawRect(QRectF(63, 24, 5, 66));
  QPainterPath flag;
  flag.moveTo(68, 24);
  flag.cubicTo(72, 40, 96, 46, 90, 72);
  flag.cubicTo(88, 58, 80, 52, 68, 48);
  flag.closeSubpath();
  p.drawPath(flag);
  return img;
}

std::vector<std::uint8_t> AppDrawToolIcon(UINT command) {
  const auto* icon = std::find_if(std::begin(kToolIcons), std::end(kToolIcons),
                                  [command](const ToolIcon& i) { return command >= i.first && command <= i.last; });
  // A command without a row yields no bytes at all; a row with DrawNothing yields a clear PNG of
  // full size instead.
  if (icon == std::end(kToolIcons)) return {};
  QImage img(kIconWidth, kIconHeight, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  icon->draw(p, command);
  p.end();
  return AppPngBytes(img);
}

// For each document menu: copies it, puts the program's New submenu into File, adds the
// recognition rows where asked, fills View from the program's View, appends Help, and registers
// the result under the same id. Ids without a registered menu are passed over. Captions are
// matched exactly, ampersand included, so renaming a popup in the resource text stops its merge.
void AppAddProgramMenus(const std::vector<UINT>& documentMenus, const std::vector<UINT>& withPalettes,
                        const std::vector<UINT>& withRecognition) {
  constexpr UINT kMainMenu = 128;
  const std::vector<MenuItem>* main = FindMenu(kMainMenu);
  if (main == nullptr) return;
  // Returns a pointer into the registered main menu, so that menu must stay in place while the
  // loop below registers the others.
  const auto popup = [main](std::string_view title) -> const MenuItem* {
    for (const MenuItem& m : *main)
      if (m.text == title) return &m;
    return nullptr;
  };
  const MenuItem* palettes = popup("&Palettes");
  const MenuItem* help = popup("&Help");
  const MenuItem* programFile = popup("&File");
  const MenuItem* newPopup = nullptr;
  std::vector<MenuItem> recognition;
  if (programFile != nullptr)
    for (const MenuItem& m : programFile->popup) {
      if (m.text == "&New") newPopup = &m;
      if (m.id == kIdRecognize || m.id == kIdBeginRecognition || m.text == "&Scan Music") recognition.push_back(m);
    }
  for (UINT id : documentMenus) {
    const std::vector<MenuItem>* own = FindMenu(id);
    if (own == nullptr) continue;
    // A copy, so the registered menu stays as it was until RegisterMenu at the end.
    std::vector<MenuItem> items = *own;
    // Skips an item whose caption is already present, so a window's own Help popup is kept.
    const auto add = [&items](const MenuItem* m) {
      if (m == nullptr) return;
      for (const MenuItem& have : items)
        if (have.text == m->text) return;
      items.push_back(*m);
    };
    // Every window's File menu creates each kind of document: the program's
    // New submenu stands in for a window's own New command.
    for (MenuItem& file : items) {
      if (file.text != "&File" || newPopup == nullptr) continue;
      std::vector<MenuItem>& rows = file.popup;
      // The row counts as the window's own New by id or by caption; without one the submenu goes
      // to the top of the File menu.
      const auto ownNew = std::find_if(rows.begin(), rows.end(),
                                       [](const MenuItem& m) { return m.id == kIdFileNew || m.text == "&New"; });
      if (ownNew != rows.end()) *ownNew = *newPopup;
      else rows.insert(rows.begin(), *newPopup);
    }
    // A window of scanned pages recognises and scans them from its File
    // menu, after its saving commands.
    if (std::find(withRecognition.begin(), withRecognition.end(), id) != withRecognition.end() && !recognition.empty())
      for (MenuItem& file : items) {
        if (file.text != "&File") continue;
        std::vector<MenuItem>& rows = file.popup;
        // A File menu that already offers recognition is left as it is, so the block can't appear
        // twice.
        if (std::any_of(rows.begin(), rows.end(), [](const MenuItem& m) { return m.id == kIdRecognize; })) break;
        auto at = std::find_if(rows.begin(), rows.end(), [](const MenuItem& m) { return m.id == kIdFileSaveAs; });
        // Save As itself is found, so one step further puts the block behind it; without Save As
        // the block goes to the end.
        at = at == rows.end() ? rows.end() : at + 1;
        // The empty item is a separator, as in AppParseMenu.
        std::vector<MenuItem> block{MenuItem{}};
        block.insert(block.end(), recognition.begin(), recognition.end());
        rows.insert(at, block.begin(), block.end());
      }
    // The frame's own View rows (bars, status bar, resets) serve every
    // window; a score window keeps its palettes under View too, so that Alt+P
    // stays with Playback.
    const bool withPalettesHere = std::find(withPalettes.begin(), withPalettes.end(), id) != withPalettes.end();
    // Points into items, which may move its elements when it grows: Help has to be added after the
    // View rows are done.
    MenuItem* view = nullptr;
    for (MenuItem& m : items)
      if (m.text == "&View") view = &m;
    if (view != nullptr) {
      std::vector<MenuItem> extra;
      // Popups have id 0 and are compared by caption alone; a command counts as present when
      // either its id or its caption matches.
      const auto have = [view](const MenuItem& m) {
        return std::any_of(view->popup.begin(), view->popup.end(), [&m](const MenuItem& h) {
          // A row of that caption stands for it (the score's Zoom Window submenu).
          return (m.id != 0 && h.id == m.id) || (!m.text.empty() && h.text == m.text);
        });
      };
      // Separators are copied only after a real row, so rows left out don't leave two in a row.
      // With program rows A, separator, B, separator, C and B already in the window, extra becomes
      // A, separator, C.
      if (const MenuItem* programView = popup("&View"))
        for (const MenuItem& m : programView->popup)
          if (m.text.empty() ? !extra.empty() && !extra.back().text.empty() : !have(m)) extra.push_back(m);
      if (withPalettesHere && palettes != nullptr && !have(*palettes)) {
        if (!extra.empty() && !extra.back().text.empty()) extra.push_back(MenuItem{});
        extra.push_back(*palettes);
      }
      while (!extra.empty() && extra.back().text.empty()) extra.pop_back();
      // With nothing to add, the View menu gets no stray separator.
      if (!extra.empty()) {
        view->popup.push_back(MenuItem{});
        view->popup.insert(view->popup.end(), extra.begin(), extra.end());
      }
    } else if (withPalettesHere) {
      add(palettes);
    }
    add(help);
    RegisterMenu(id, std::move(items));
  }
}

// A text that isn't found is skipped and the rest goes on; a null app leaves out just the
// accelerators.
void AppRegisterResources(CWinApp* app) {
  if (auto menu = qv::FindTextResource("menu.128")) RegisterMenu(128, AppParseMenu(*menu));
  if (app != nullptr)
    if (auto accel = qv::FindTextResource("accelerators")) app->SetAccelerators(AppParseAccelerators(*accel));
  for (UINT id : {128u, 16395u, 134u, 131u, 133u, 244u, 901u}) {
    const auto text = qv::FindTextResource("toolbar." + std::to_string(id));
    if (!text) continue;
    ToolBarResource r;
    r.ids = AppParseToolBar(*text);
    // Adds one image per id, empty for a separator, so that images and ids keep the same index.
    for (UINT cmd : r.ids) r.images.push_back(cmd == ID_SEPARATOR ? std::vector<std::uint8_t>{} : AppDrawToolIcon(cmd));
    RegisterToolBar(id, std::move(r));
  }
  RegisterDialogTemplate(288, {"Quavertone Studio", {240, 150}, {{1076, CtrlKind::Static, "", {0, 0, 240, 150}}}});
  // CAboutDlg takes the top of panel 1167 as the height of its short box, so what the user sees at
  // first must lie above 152; the OK button ends at 148. Controls are bound by these ids in
  // DoDataExchange.
  RegisterDialogTemplate(100, {"About Quavertone Studio",
                               {260, 210},
                               {{1076, CtrlKind::Static, "", {10, 10, 250, 90}},
                                {1084, CtrlKind::Static, "", {10, 92, 250, 104}},
                                {1085, CtrlKind::Static, "", {10, 106, 250, 130}},
                                {1088, CtrlKind::Static, "", {10, 132, 250, 142}},
                                {1089, CtrlKind::Static, "", {10, 132, 250, 142}},
                                {IDOK, CtrlKind::DefButton, "OK", {200, 134, 250, 148}},
                                {1167, CtrlKind::MultiEdit, "", {10, 152, 250, 205}, ES_READONLY}}});
  // The button says Next because OK turns the pages; CCreditsDlg renames it on the last one.
  RegisterDialogTemplate(199, {"Publisher",
                               {220, 130},
                               {{1152, CtrlKind::MultiEdit, "", {8, 8, 212, 104}, ES_READONLY},
                                {IDOK, CtrlKind::DefButton, "Next", {162, 110, 212, 124}}}});
  // CAboutHelpDlg binds its links as 1088 + i, so the three ids must stay consecutive.
  RegisterDialogTemplate(129, {"About Help",
                               {220, 90},
                               {{1088, CtrlKind::Static, "", {8, 8, 212, 20}},
                                {1089, CtrlKind::Static, "", {8, 26, 212, 38}},
                                {1090, CtrlKind::Static, "", {8, 44, 212, 56}},
                                {IDOK, CtrlKind::DefButton, "OK", {162, 68, 212, 82}}}});
  // Control ids belong to their own dialog: 1088 is a custom control here and a static in
  // templates 100 and 129.
  RegisterDialogTemplate(20782, {"Step Time Recording Keyboard",
                                 {210, 190},
                                 {{1088, CtrlKind::Custom, "", {5, 5, 205, 160}},
                                  {1040, CtrlKind::CheckBox, "", {5, 170, 150, 182}},
                                  {IDCANCEL, CtrlKind::Button, "Close", {155, 168, 205, 184}}}});
}
