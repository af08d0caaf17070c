#pragma once

// What every document test sets up: the timer engine on a manual clock in
// place of the library, error texts kept instead of boxes, the metronome's
// first settings, and a folder of its own for files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "midi/doc/mid_doc.h"
#include "midi/playback/play_error.h"
#include "midi/playback/tests/engine_timer.h"
#include "midi/playback/tests/smf_bytes.h"

namespace qv::mididoc::test {

struct DocTestEnv {
  DocTestEnv() {
    // The metronome is the program's: each test starts from the defaults.
    MidMetronome() = MidDefaultMetronome();
    previous = playback::PlaySetTimer(&timer);
    playback::PlaySetErrorSink([this](const std::string& t) { errors.push_back(t); });
    dir = std::filesystem::temp_directory_path() / ("mididoc_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  ~DocTestEnv() {
    playback::PlaySetErrorSink(nullptr);
    playback::PlaySetTimer(previous);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  DocTestEnv(const DocTestEnv&) = delete;
  DocTestEnv& operator=(const DocTestEnv&) = delete;

  std::filesystem::path File(const char* name, const playback::test::Bytes& bytes) const {
    const std::filesystem::path p = dir / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  playback::test::EngineTimer timer;
  playback::IPlayTimer* previous = nullptr;
  std::vector<std::string> errors;
  std::filesystem::path dir;
};

}  // namespace qv::mididoc::test
