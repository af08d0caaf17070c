#pragma once

// Score-file services for command-line tools: messages go to stderr and a
// damaged file is read on as far as it goes.

#include <cstdio>
#include <string>

#include "score/objects/enf_services.h"

namespace qv::tools {

class ConsoleEnfServices : public IEnfServices {
 public:
  void ShowMessage(int id, const std::string& text) override {
    std::fprintf(stderr, "message %d: %s\n", id, text.c_str());
  }
  bool AskContinueReading(const std::string& text) override {
    std::fprintf(stderr, "message 32: %s (going on)\n", text.c_str());
    return true;
  }
};

}  // namespace qv::tools
