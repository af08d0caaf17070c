#pragma once
// A main window with the score document type and the music font, for tests
// that open score windows.

#include <gtest/gtest.h>

#include "platform/gdi/fonts.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/tests/ui_test_util.h"
#include "scoredoc/score_frame.h"

namespace qv::test {

class ScoreWindowFixture : public MdiFixture<CWinApp, CMDIFrameWnd> {
 protected:
  void SetUp() override {
    MdiFixture::SetUp();
    static const bool font = gdi::RegisterFontFile(QV_MUSIC_FONT_FILE).has_value();
    ASSERT_TRUE(font);
    app.AddDocTemplate(scoredoc::MakeScoreTemplate());
  }
};

}  // namespace qv::test
