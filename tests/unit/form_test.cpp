// The form's creation: the OpenGL context it binds to its window, the drawing parameters, how the
// application builds it and binds its handlers, and the client size it opens with.
#include <gtest/gtest.h>

#include "Unit1.form.h"
#include "Unit1.h"
#include "recording.h"

namespace {

// The drawing state as it is before any code of the program has run.
struct DrawingState {
    HDC dc;
    HGLRC rc;
    int minLen;
    double angleDiv1;
    double angleDiv2;
};
const DrawingState StateAtStartUp{DC, RC, MinLen, AngleDiv1, AngleDiv2};

TEST(FormCreate, DrawingStateIsZeroUntilFormCreateSetsIt) {
    EXPECT_EQ(StateAtStartUp.dc, nullptr);
    EXPECT_EQ(StateAtStartUp.rc, nullptr);
    EXPECT_EQ(StateAtStartUp.minLen, 0);
    EXPECT_EQ(StateAtStartUp.angleDiv1, 0.0);
    EXPECT_EQ(StateAtStartUp.angleDiv2, 0.0);

    TForm1 form(nullptr);
    form.FormCreate(&form);
    EXPECT_EQ(DC, FakeDeviceContext());
    EXPECT_EQ(RC, FakeRenderingContext());
    EXPECT_EQ(MinLen, 1);
    EXPECT_EQ(AngleDiv1, 2.0);
    EXPECT_EQ(AngleDiv2, 8.0);
}

TEST(FormCreate, BindsAContextWithTheFormatChosenForAnAllZeroRequest) {
    TForm1 form(nullptr);
    CallLog().clear();
    form.FormCreate(&form);

    EXPECT_EQ(form.Handle(), FakeWindow());
    const HDC dc = FakeDeviceContext();
    const std::vector<std::uint8_t> zeroDescriptor(40, 0);
    const std::vector<RecordedCall> expected = {
        {"GetDC", {Arg(FakeWindow())}},
        {"ChoosePixelFormat", {Arg(dc)}, zeroDescriptor},
        {"SetPixelFormat", {Arg(dc), Arg(FakePixelFormat)}, zeroDescriptor},
        {"wglCreateContext", {Arg(dc)}},
        {"wglMakeCurrent", {Arg(dc), Arg(FakeRenderingContext())}},
    };
    EXPECT_EQ(CallLog(), expected);
}

TEST(CreateForm, AssignsTheReferenceBeforeOnCreateAndBindsTheStoredHandlers) {
    ASSERT_EQ(Form1, nullptr);
    TForm1* form1WhenCreating = nullptr;
    bool sawGetDC = false;
    AfterEachCall = [&](const RecordedCall& call) {
        if (call.name == "GetDC" && !sawGetDC) {
            sawGetDC = true;
            form1WhenCreating = Form1;
        }
    };
    Application->CreateForm<TForm1>(Form1);
    AfterEachCall = nullptr;

    ASSERT_NE(Form1, nullptr);
    EXPECT_TRUE(sawGetDC) << "OnCreate did not run FormCreate";
    EXPECT_EQ(form1WhenCreating, Form1);
    EXPECT_EQ(Application->MainForm, Form1);
    EXPECT_EQ(MinLen, 1);

    EXPECT_EQ(Form1->OnCreate.Data, Form1);
    EXPECT_TRUE(Form1->OnCreate.Code == Published("FormCreate", &TForm1::FormCreate).Code);
    EXPECT_EQ(Form1->OnPaint.Data, Form1);
    EXPECT_TRUE(Form1->OnPaint.Code == Published("FormPaint", &TForm1::FormPaint).Code);

    // A second form does not take over as the main form.
    TForm1* second = nullptr;
    Application->CreateForm<TForm1>(second);
    EXPECT_NE(second, Form1);
    EXPECT_EQ(Application->MainForm, Form1);
}

struct ScaledSizeCase {
    int dpi;
    int width;
    int height;
};
void PrintTo(const ScaledSizeCase& c, std::ostream* out) { *out << c.dpi << " dpi"; }

class ScaledClientSizeTest : public ::testing::TestWithParam<ScaledSizeCase> {};

TEST_P(ScaledClientSizeTest, ScalesByTheRoundedTextHeight) {
    const TClientSize size = ScaledClientSize(Form1Settings, GetParam().dpi);
    EXPECT_EQ(size.Width, GetParam().width);
    EXPECT_EQ(size.Height, GetParam().height);
}

// The text height 13 at 96 dpi becomes MulDiv(13, dpi, 96), and the client size
// MulDiv(size, that, 13), each rounded to the nearest, halves away from zero.
INSTANTIATE_TEST_SUITE_P(
    Dpi, ScaledClientSizeTest,
    ::testing::Values(ScaledSizeCase{96, 614, 445},    // as stored
                      ScaledSizeCase{120, 756, 548},   // 1560/96 = 16.25 -> 16; 9824/13 = 755.7; 7120/13 = 547.7
                      ScaledSizeCase{144, 945, 685},   // 1872/96 = 19.5 -> 20; 12280/13 = 944.6; 8900/13 = 684.6
                      ScaledSizeCase{192, 1228, 890}), // 2496/96 = 26; 614 * 2; 445 * 2
    [](const auto& info) { return std::to_string(info.param.dpi) + "dpi"; });

}  // namespace
