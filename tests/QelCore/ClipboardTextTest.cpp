// The clipboard's text as the toolkit reads it, with another X client as the owner.
#include <gtest/gtest.h>

#include "QelCore/Clipboard.h"
#include "QelPlatform/Window.h"
#include "support/TestWindow.h"
#include "support/XclipOwner.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

TEST(ClipboardText, AnotherClientsTextInBothForms) {
  ASSERT_TRUE(test::StartWindowing());
  {
    test::XclipOwner xclip("UTF8_STRING", "h\xC3\xA9llo");
    ASSERT_TRUE(xclip.owns());
    EXPECT_EQ(GetClipboardText(), "h\xC3\xA9llo");
    EXPECT_EQ(GetClipboardWideText(), u"h\u00e9llo");
  }
  {
    test::XclipOwner xclip("UTF8_STRING", "bad \xFF byte");
    ASSERT_TRUE(xclip.owns());
    EXPECT_EQ(GetClipboardText(), "bad \xEF\xBF\xBD byte");
  }
  test::ClearClipboardOwner();
  EXPECT_EQ(GetClipboardText(), "");
  EXPECT_EQ(GetClipboardWideText(), u"");
}

}  // namespace
}  // namespace qel
