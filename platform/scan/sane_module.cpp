// The scanner module: everything that calls SANE. The program loads it by
// name, so that it starts without SANE and greys its scanning commands.
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/scan/scan_module.h"

namespace qv::scan {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr double kMaxSample = 255;
// Backends spell the same mode differently. Each list is in order of preference, and setChoice
// compares the spellings exactly, case included.
constexpr std::array<std::string_view, 3> kLineartModes{SANE_VALUE_SCAN_MODE_LINEART, "Binary", "Black & White"};
constexpr std::array<std::string_view, 3> kGreyModes{SANE_VALUE_SCAN_MODE_GRAY, "Grayscale", "Grey"};
constexpr std::array<std::string_view, 4> kFeederSources{"ADF", "Automatic Document Feeder", "ADF Front", "Automatic"};

// One SANE session: sane_init on construction, sane_exit on destruction.
class Session {
 public:
  Session() { m_status = sane_init(nullptr, nullptr); }
  ~Session() {
    // sane_exit pairs only with a sane_init that succeeded.
    if (m_status == SANE_STATUS_GOOD) sane_exit();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool ok() const { return m_status == SANE_STATUS_GOOD; }
  SANE_Status status() const { return m_status; }

 private:
  SANE_Status m_status;
};

// Owns the handle of an opened device and sets its options. It must be destroyed before the
// Session it was opened under, because sane_close has to come before sane_exit; SaneAcquire gets
// that order by declaring the Session first.
class OpenDevice {
 public:
  explicit OpenDevice(const std::string& name) { m_status = sane_open(name.c_str(), &m_handle); }
  ~OpenDevice() {
    if (m_status == SANE_STATUS_GOOD) sane_close(m_handle);
  }
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;
  bool ok() const { return m_status == SANE_STATUS_GOOD; }
  SANE_Status status() const { return m_status; }
  SANE_Handle handle() const { return m_handle; }

  // Descriptors are looked up afresh each time: a set may reload them.
  SANE_Int find(std::string_view name, const SANE_Option_Descriptor** out) const {
    // Option 0 holds the number of options, itself included, so the search runs from 1 to count -
    // 1. The result is -1 when nothing matches.
    SANE_Int count = 0;
    if (sane_control_option(m_handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
    for (SANE_Int i = 1; i < count; ++i) {
      const SANE_Option_Descriptor* d = sane_get_option_descriptor(m_handle, i);
      // An option can exist and still be inactive under the current settings, so a name that is
      // missed now may be found after another option has changed.
      if (d && d->name && name == d->name && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap)) {
        *out = d;
        return i;
      }
    }
    return -1;
  }

  // Sets a numeric option to the value it accepts nearest to wanted; gives
  // back the value it holds afterwards, or nullopt when there is no such
  // option or it refuses.
  std::optional<double> setNumber(std::string_view name, double wanted) const {
    const SANE_Option_Descriptor* d = nullptr;
    const SANE_Int index = find(name, &d);
    // The size check guarantees room for at least one word, so the value array built below is
    // never empty.
    if (index < 0 || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size < SANE_Int(sizeof(SANE_Word)))
      return std::nullopt;
    const bool fixed = d->type == SANE_TYPE_FIXED;
    // SANE_Fixed is 16.16 fixed point: 25.4 is stored as 1664614. Range ends and list values use
    // the same form as the option, so they are converted the same way.
    auto toDouble = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : static_cast<double>(w); };
    double v = wanted;
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
      const SANE_Range* r = d->constraint.range;
      v = FitToRange(wanted, {toDouble(r->min), toDouble(r->max), toDouble(r->quant)});
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
      std::vector<double> values;
      // Element 0 of a word list is the number of values; the values themselves start at 1.
      for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i) values.push_back(toDouble(d->constraint.word_list[i]));
      v = NearestInList(values, wanted);
    }
    // Options may be arrays (one value per channel): set every element.
    std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word),
                                 fixed ? SANE_FIX(v) : static_cast<SANE_Word>(std::lround(v)));
    SANE_Int info = 0;
    if (sane_control_option(m_handle, index, SANE_ACTION_SET_VALUE, words.data(), &info) != SANE_STATUS_GOOD)
      return std::nullopt;
    // The backend may adjust what it was given, so the value now in force is read back instead of
    // returning v.
    return getNumber(name);
  }

  // Sets an edge of the scan area so that the area holds the wanted edge:
  // when the backend rounds it inwards, it is moved out by one step.
  std::optional<double> setEdge(std::string_view name, double wanted, bool far) const {
    auto got = setNumber(name, wanted);
    // With a 1 mm step, a far edge wanted at 210.4 comes back as 210 and is asked for again as
    // 211. A near edge wanted at 10.6 comes back as 11 and is asked for again as 10.
    if (!got || (far ? *got >= wanted : *got <= wanted)) return got;
    const SANE_Option_Descriptor* d = nullptr;
    if (find(name, &d) < 0 || d->constraint_type != SANE_CONSTRAINT_RANGE || !d->constraint.range) return got;
    const SANE_Word q = d->constraint.range->quant;
    const double step = q == 0 ? 0 : (d->type == SANE_TYPE_FIXED ? SANE_UNFIX(q) : static_cast<double>(q));
    // The second request is fitted to the range as well, so an edge wanted beyond the end of the
    // bed stays at that end and the area is smaller than asked. A quant of 0 gives no step to move
    // by, and the first answer stands.
    if (step > 0) got = setNumber(name, far ? *got + step : *got - step);
    return got;
  }

  // Does its own search because find passes over options that cannot be set, while reading needs
  // only an active one. An array option answers with its first element. If the option count cannot
  // be read it stays 0, the loop does not run and the result is nullopt.
  std::optional<double> getNumber(std::string_view name) const {
    const SANE_Option_Descriptor* d = nullptr;
    SANE_Int count = 0;
    sane_control_option(m_handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr);
    for (SANE_Int i = 1; i < count; ++i) {
      d = sane_get_option_descriptor(m_handle, i);
      if (!d || !d->name || name != d->name || !SANE_OPTION_IS_ACTIVE(d->cap)) continue;
      if ((d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size < SANE_Int(sizeof(SANE_Word)))
        return std::nullopt;
      std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word));
      if (sane_control_option(m_handle, i, SANE_ACTION_GET_VALUE, words.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
      return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(words[0]) : static_cast<double>(words[0]);
    }
    return std::nullopt;
  }

  // Sets a -100..100 setting on an option whose range says what its ends
  // mean; an option without a range takes the value as it is. Nothing
  // happens when the device has no such option.
  void setPercent(std::string_view name, int percent) const {
    const SANE_Option_Descriptor* d = nullptr;
    if (find(name, &d) < 0) return;
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range &&
        (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED)) {
      const SANE_Range* r = d->constraint.range;
      const bool fixed = d->type == SANE_TYPE_FIXED;
      auto toDouble = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : static_cast<double>(w); };
      // -100 maps to the minimum, 0 to the middle and 100 to the maximum: on a range of -50..50, a
      // percent of 40 becomes 20.
      setNumber(name, PercentToRange(percent, {toDouble(r->min), toDouble(r->max), toDouble(r->quant)}));
    } else {
      // Word lists also come this way, and setNumber then picks the listed value nearest to the
      // percentage. It turns away options that are not numeric.
      setNumber(name, percent);
    }
  }

  // Sets a string option to the first of choices it lists; the chosen value,
  // or empty when none is offered.
  template <std::size_t N>
  std::string setChoice(std::string_view name, const std::array<std::string_view, N>& choices) const {
    const SANE_Option_Descriptor* d = nullptr;
    const SANE_Int index = find(name, &d);
    if (index < 0 || d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST) return {};
    // The caller's choices form the outer loop, so their order decides and not the order in which
    // the device lists its strings.
    for (std::string_view want : choices) {
      for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s) {
        if (want != *s) continue;
        // The buffer covers the option's full declared size, not just the chosen string, and the
        // extra byte stays zero so that the text is terminated even when it fills the rest.
        std::vector<char> value(static_cast<std::size_t>(d->size) + 1, '\0');
        std::memcpy(value.data(), *s, std::min(value.size() - 1, std::strlen(*s)));
        // A refused value does not end the search; the remaining choices are still tried.
        if (sane_control_option(m_handle, index, SANE_ACTION_SET_VALUE, value.data(), nullptr) == SANE_STATUS_GOOD)
          return std::string(want);
      }
    }
    return {};
  }

 private:
  SANE_Handle m_handle = nullptr;
  SANE_Status m_status;
};

std::string StepError(std::string_view step, SANE_Status status) {
  return std::string(step) + ": " + sane_strstatus(status);
}

// Needs an 8-bit page, since it reads one byte per pixel. Samples below the threshold become set
// bits, which stand for black: at 128, a 127 is black and a 128 is white. Both pages store their
// rows in the same order, so no flip is needed.
void ThresholdToBilevel(Page* page, int threshold) {
  Page out;
  out.width = page->width;
  out.height = page->height;
  out.bitsPerPixel = 1;
  out.xDpi = page->xDpi;
  out.yDpi = page->yDpi;
  out.bits.assign(static_cast<std::size_t>(out.stride()) * static_cast<std::size_t>(out.height), 0);
  for (std::int32_t y = 0; y < out.height; ++y) {
    const std::uint8_t* src = page->bits.data() + static_cast<std::size_t>(y) * page->stride();
    std::uint8_t* dst = out.bits.data() + static_cast<std::size_t>(y) * out.stride();
    // The leftmost pixel is the top bit of its byte: x = 10 lands in byte 1 under mask 0x20.
    for (std::int32_t x = 0; x < out.width; ++x)
      if (src[x] < threshold) dst[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
  }
  *page = std::move(out);
}

// Cuts the page to r, which counts from the top left and must lie inside the page, as CutRect
// ensures. An empty r means there is no usable cut, and the page stays whole.
void CutPage(Page* page, const PixelRect& r) {
  if (r.empty() || (r.x == 0 && r.y == 0 && r.width == page->width && r.height == page->height)) return;
  Page out;
  out.width = r.width;
  out.height = r.height;
  out.bitsPerPixel = page->bitsPerPixel;
  out.xDpi = page->xDpi;
  out.yDpi = page->yDpi;
  out.bits.assign(static_cast<std::size_t>(out.stride()) * static_cast<std::size_t>(out.height), 0);
  for (std::int32_t y = 0; y < out.height; ++y) {
    // Rows are bottom-up: row y from the top is stored at height - 1 - y.
    const std::uint8_t* src =
        page->bits.data() + static_cast<std::size_t>(page->height - 1 - (r.y + y)) * page->stride();
    std::uint8_t* dst = out.bits.data() + static_cast<std::size_t>(out.height - 1 - y) * out.stride();
    // Pixels are copied one by one because a 1-bit row may be cut in the middle of a byte: with
    // r.x = 3, source bit 3 becomes bit 0 of the new row.
    for (std::int32_t x = 0; x < out.width; ++x) {
      const std::int32_t sx = r.x + x;
      if (out.bitsPerPixel == 8) {
        dst[x] = src[sx];
      } else if (src[sx >> 3] & (0x80 >> (sx & 7))) {
        dst[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  *page = std::move(out);
}

std::vector<Device> SaneListDevices(std::string* error) {
  std::vector<Device> out;
  Session session;
  if (!session.ok()) {
    if (error) *error = StepError("init", session.status());
    return out;
  }
  const SANE_Device** list = nullptr;
  const SANE_Status status = sane_get_devices(&list, SANE_TRUE);
  if (status != SANE_STATUS_GOOD) {
    if (error) *error = StepError("list devices", status);
    return out;
  }
  // The list and its strings belong to SANE and are valid only until the next listing or
  // sane_exit, so they are copied while the session is open. A null field becomes empty text.
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  for (const SANE_Device** d = list; d && *d; ++d)
    out.push_back({text((*d)->name), text((*d)->vendor), text((*d)->model), text((*d)->type)});
  return out;
}

// Runs a whole acquisition in one session: choose the device, set its options, then start, read,
// repack and cut page by page. A failure or a cancel discards the pages already taken, so pages
// come back only with kScanOk.
Result SaneAcquire(const Request& request, const std::atomic<bool>* cancel) {
  Result result;
  Session session;
  if (!session.ok()) {
    result.status = kScanFailed;
    result.error = StepError("init", session.status());
    return result;
  }
  std::string name = request.device;
  if (name.empty()) {
    const SANE_Device** list = nullptr;
    // A listing that fails and one that is empty both leave the name empty and end as
    // kScanNoDevice.
    if (sane_get_devices(&list, SANE_TRUE) == SANE_STATUS_GOOD && list && list[0]) name = list[0]->name;
    if (name.empty()) {
      result.status = kScanNoDevice;
      result.error = "no scanner found";
      return result;
    }
  }
  OpenDevice device(name);
  if (!device.ok()) {
    result.status = kScanFailed;
    result.error = StepError("open " + name, device.status());
    return result;
  }

  // Settings in a fixed order: source, mode and depth, resolution, threshold, area.
  if (request.feeder) device.setChoice(SANE_NAME_SCAN_SOURCE, kFeederSources);
  bool thresholdHere = false;
  if (request.grey) {
    device.setChoice(SANE_NAME_SCAN_MODE, kGreyModes);
    // Depth comes after the mode because changing the mode can activate or reload other options.
    device.setNumber(SANE_NAME_BIT_DEPTH, 8);
  } else if (device.setChoice(SANE_NAME_SCAN_MODE, kLineartModes).empty()) {
    // No line-art mode: ask grey at 1 bit, else scan grey and threshold here.
    device.setChoice(SANE_NAME_SCAN_MODE, kGreyModes);
    const auto depth = device.setNumber(SANE_NAME_BIT_DEPTH, 1);
    // A device without a depth option, or one that answers 8 when asked for 1, will deliver grey,
    // so the page is thresholded after reading.
    thresholdHere = !depth || *depth != 1;
  } else {
    // Backends give the threshold either as 0..255 or as a percentage.
    const SANE_Option_Descriptor* d = nullptr;
    if (device.find(SANE_NAME_THRESHOLD, &d) >= 0) {
      // For a percentage option, a threshold of 128 is sent as 128 * 100 / 255, about 50.2.
      const bool percent = d->unit == SANE_UNIT_PERCENT;
      device.setNumber(SANE_NAME_THRESHOLD, percent ? request.threshold * 100.0 / kMaxSample : request.threshold);
    }
  }
  int xDpi = request.resolution, yDpi = request.resolution;
  // The page is labelled with the resolution the device took: one offering 200 and 600 takes 200
  // for a wanted 300. Separate x and y options are tried only when the common one cannot be set,
  // and an axis that cannot be set keeps the requested figure.
  if (auto r = device.setNumber(SANE_NAME_SCAN_RESOLUTION, request.resolution)) {
    xDpi = yDpi = static_cast<int>(std::lround(*r));
  } else {
    if (auto x = device.setNumber(SANE_NAME_SCAN_X_RESOLUTION, request.resolution))
      xDpi = static_cast<int>(std::lround(*x));
    if (auto y = device.setNumber(SANE_NAME_SCAN_Y_RESOLUTION, request.resolution))
      yDpi = static_cast<int>(std::lround(*y));
  }
  device.setPercent(SANE_NAME_BRIGHTNESS, request.brightness);
  device.setPercent(SANE_NAME_CONTRAST, request.contrast);
  std::optional<Frame> scanned;
  if (request.frame) {
    const Frame& f = *request.frame;
    // Geometry is usually in millimetres; a backend may round the edges, so
    // the frame it took is read back and the image cut to the one asked for.
    const auto l = device.setEdge(SANE_NAME_SCAN_TL_X, f.left * kMmPerInch, false);
    const auto t = device.setEdge(SANE_NAME_SCAN_TL_Y, f.top * kMmPerInch, false);
    const auto r = device.setEdge(SANE_NAME_SCAN_BR_X, f.right * kMmPerInch, true);
    const auto b = device.setEdge(SANE_NAME_SCAN_BR_Y, f.bottom * kMmPerInch, true);
    // The scanned frame is known only when all four edges were accepted. Otherwise it stays unset
    // and the page is not cut.
    if (l && t && r && b) scanned = Frame{*l / kMmPerInch, *t / kMmPerInch, *r / kMmPerInch, *b / kMmPerInch};
  }

  // Without the feeder one page is taken whatever maxPages says; with it, a maxPages below 1
  // counts as 1.
  const int wanted = request.feeder ? std::max(request.maxPages, 1) : 1;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> chunk(kReadChunk);
  while (static_cast<int>(result.pages.size()) < wanted) {
    // Nothing is started once the user has cancelled: a backend stopped
    // straight after its start may not free its reader's buffer.
    if (cancel && cancel->load()) {
      result.status = kScanNoImage;
      result.pages.clear();
      return result;
    }
    SANE_Status status = sane_start(device.handle());
    // An empty feeder is the normal end once a page has been taken. On the first page the same
    // status is reported as a failure.
    if (status == SANE_STATUS_NO_DOCS && !result.pages.empty()) break;
    if (status != SANE_STATUS_GOOD) {
      sane_cancel(device.handle());
      result.status = kScanFailed;
      result.error = StepError("start", status);
      result.pages.clear();
      return result;
    }
    // Parameters are read after sane_start because before it they are only an estimate. Formats
    // that send red, green and blue as separate frames are refused below, since each frame is
    // treated as a whole page.
    SANE_Parameters p{};
    status = sane_get_parameters(device.handle(), &p);
    if (status != SANE_STATUS_GOOD || (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB)) {
      sane_cancel(device.handle());
      result.status = kScanFailed;
      result.error = status != SANE_STATUS_GOOD ? StepError("parameters", status) : "unsupported frame format";
      result.pages.clear();
      return result;
    }
    const FrameLayout layout{p.format == SANE_FRAME_RGB ? Format::Rgb : Format::Gray, p.depth, p.pixels_per_line,
                             p.bytes_per_line, p.lines};
    const std::int64_t budget = PageByteBudget(layout);
    data.clear();
    for (;;) {
      if (cancel && cancel->load()) {
        sane_cancel(device.handle());
        result.status = kScanNoImage;
        result.pages.clear();
        return result;
      }
      // A read may return fewer bytes than asked for and need not end on a line boundary, so the
      // chunks are joined in data and split into rows only after the end of the frame.
      SANE_Int got = 0;
      status = sane_read(device.handle(), chunk.data(), static_cast<SANE_Int>(chunk.size()), &got);
      if (status == SANE_STATUS_EOF) break;
      if (status != SANE_STATUS_GOOD) {
        sane_cancel(device.handle());
        // A cancel reported by the backend itself counts as a cancelled scan, not as a failure.
        result.status = status == SANE_STATUS_CANCELLED ? kScanNoImage : kScanFailed;
        result.error = StepError("read", status);
        result.pages.clear();
        return result;
      }
      const std::int64_t room = budget - static_cast<std::int64_t>(data.size());
      if (got > room) {
        // A page of unknown length that runs on is refused; bytes beyond a
        // known page's lines are not kept (they would be dropped anyway).
        if (p.lines < 0) {
          sane_cancel(device.handle());
          result.status = kScanFailed;
          result.error = "read: page too large";
          result.pages.clear();
          return result;
        }
        // With a budget of 1000 bytes and 990 held, a read of 64 keeps 10. Later reads keep none,
        // but the loop goes on until the backend reports the end of the frame.
        got = static_cast<SANE_Int>(std::max<std::int64_t>(room, 0));
      }
      data.insert(data.end(), chunk.begin(), chunk.begin() + got);
    }
    Page page;
    std::string why;
    if (!RepackRows(layout, data, &page, &why)) {
      sane_cancel(device.handle());
      result.status = kScanFailed;
      result.error = "read: " + why;
      result.pages.clear();
      return result;
    }
    page.xDpi = xDpi;
    page.yDpi = yDpi;
    // The depth is checked again because the device may deliver 1-bit rows after all, and those
    // have no grey samples to compare.
    if (thresholdHere && page.bitsPerPixel == 8) ThresholdToBilevel(&page, request.threshold);
    // scanned is set only when request.frame is, so the dereference holds.
    if (scanned) CutPage(&page, CutRect(*request.frame, *scanned, page.width, page.height));
    result.pages.push_back(std::move(page));
    if (!request.feeder) break;
  }
  // SANE expects this call after a normal scan too: it ends the acquisition and returns the device
  // to idle.
  sane_cancel(device.handle());
  result.status = result.pages.empty() ? kScanNoImage : kScanOk;
  return result;
}

}  // namespace
}  // namespace qv::scan

// Exported with C linkage so that the program can bind it by its plain name. out must point to a
// vector, whose contents are replaced; error may be null.
extern "C" QV_SCAN_MODULE_ENTRY void QvScanListDevices(std::vector<qv::scan::Device>* out, std::string* error) {
  *out = qv::scan::SaneListDevices(error);
}

// request and out must not be null, while cancel may be. The flag is atomic because this call
// blocks its thread, so another one has to set it.
extern "C" QV_SCAN_MODULE_ENTRY void QvScanAcquire(const qv::scan::Request* request, const std::atomic<bool>* cancel,
                                                   qv::scan::Result* out) {
  *out = qv::scan::SaneAcquire(*request, cancel);
}
