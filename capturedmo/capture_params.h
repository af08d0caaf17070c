#pragma once

// The contract between the capture object and its hosts (the renderer, the
// property page): the 272-byte parameter block and the interface that takes
// it. Header only, so that hosts reach the object through the class registry
// without linking it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/byte_order.h"

namespace qv::cap {

// COM-style results, with the values hosts of such objects know.
using HResult = std::int32_t;
constexpr HResult kOk = 0;
constexpr HResult kFalse = 1;
constexpr HResult kFail = static_cast<HResult>(0x80004005u);
constexpr HResult kPointer = static_cast<HResult>(0x80004003u);
constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057u);
constexpr HResult kUnexpected = static_cast<HResult>(0x8000FFFFu);
constexpr HResult kNotInitialised = static_cast<HResult>(0x800401F0u);
constexpr HResult kInvalidStreamIndex = static_cast<HResult>(0x80040201u);
constexpr HResult kTypeNotSet = static_cast<HResult>(0x80040203u);
constexpr HResult kTypeNotAccepted = static_cast<HResult>(0x80040205u);
constexpr HResult kNoMoreItems = static_cast<HResult>(0x80040206u);
constexpr HResult kNotAccepting = static_cast<HResult>(0x80040204u);
constexpr HResult kNotImplemented = static_cast<HResult>(0x80004001u);
inline bool Failed(HResult hr) { return hr < 0; }

constexpr const char* kClassIdCDXDORN = "{458F93F3-4769-4370-8A7D-D055EE97679C}";
constexpr const char* kClassIdPropertyPage = "{3E7BB80F-2245-4483-ACC5-3A2EFDE0ACA6}";
constexpr const char* kIidICaptureParams = "{9AE9B11C-4EF8-42BC-9484-65EA0008963E}";
constexpr const char* kCategoryAudioEffect = "{F3602B3F-0592-48DF-A4CD-674721E7EBEB}";

enum CaptureStatus : std::int32_t {
  kStatusOk = 0,
  kStatusCreateFailed = 1,
  kStatusWriteFailed = 2,
};

// The parameter block, in memory exactly as it is stored (little-endian on
// the machines we run on; ToBytes/FromBytes write it field by field).
struct CaptureParams {
  static constexpr std::size_t kSize = 272;
  static constexpr std::size_t kPathField = 260;

  std::int32_t rate = 0;                      // modulation rate in Hz, 1..1000
  std::int32_t waveform = 0;                  // 0 triangle, 1 square
  std::array<char, kPathField> outputFile{};  // zero-terminated; empty = no file
  std::int32_t status = kStatusOk;

  // The path, or nothing when the field holds no terminating zero.
  bool GetOutputFile(std::string* out) const {
    for (std::size_t i = 0; i < kPathField; ++i) {
      if (outputFile[i] == '\0') {
        out->assign(outputFile.data(), i);
        return true;
      }
    }
    return false;
  }
  // False, leaving the field as it was, for a path that does not fit or holds a zero.
  bool SetOutputFile(std::string_view path) {
    if (path.size() >= kPathField || path.find('\0') != std::string_view::npos) return false;
    outputFile.fill('\0');
    path.copy(outputFile.data(), path.size());
    return true;
  }

  std::array<std::uint8_t, kSize> ToBytes() const {
    ByteWriter w(ByteOrder::Little);
    w.i32(rate);
    w.i32(waveform);
    w.bytes(outputFile.data(), outputFile.size());
    w.i32(status);
    std::array<std::uint8_t, kSize> out{};
    const auto& d = w.data();
    for (std::size_t i = 0; i < kSize; ++i) out[i] = d[i];
    return out;
  }
  // Exactly kSize bytes, else FormatError.
  static CaptureParams FromBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kSize) throw FormatError("a parameter block is 272 bytes, not " + std::to_string(bytes.size()));
    ByteReader r(bytes, ByteOrder::Little);
    CaptureParams p;
    p.rate = r.i32();
    p.waveform = r.i32();
    r.read(p.outputFile.data(), kPathField);
    p.status = r.i32();
    return p;
  }
};
static_assert(sizeof(CaptureParams) == CaptureParams::kSize);
static_assert(offsetof(CaptureParams, outputFile) == 8 && offsetof(CaptureParams, status) == 268);

class ICaptureParams {
 public:
  // Applies rate, waveform and output file; naming another file closes the
  // current one and creates the new one, whose outcome GetParams then reports
  // in status.
  virtual HResult SetParams(const CaptureParams* params) = 0;
  virtual HResult GetParams(CaptureParams* params) = 0;

 protected:
  ~ICaptureParams() = default;
};

}  // namespace qv::cap
