// The platform-independent part of the class library: settings, event binding, the order of
// creation and painting. The window itself is the platform backend's.
#include "vcl/Forms.h"

#include <cstring>

namespace {

// Rounds a * b / c to the nearest integer, halves away from zero, as the system's MulDiv does.
int RoundedMulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = (c > 0 ? c : -c) / 2;
    const long long rounded = ((product < 0) != (c < 0)) ? product - half : product + half;
    return static_cast<int>(rounded / c);
}

}  // namespace

TApplication* Application = new TApplication();

TClientSize ScaledClientSize(const TFormSettings& Settings, int ScreenPixelsPerInch) {
    if (ScreenPixelsPerInch <= 0 || ScreenPixelsPerInch == Settings.PixelsPerInch || Settings.TextHeight <= 0)
        return {Settings.ClientWidth, Settings.ClientHeight};
    // The stored text height scales with the screen as the font does.
    const int NewTextHeight = RoundedMulDiv(Settings.TextHeight, ScreenPixelsPerInch, Settings.PixelsPerInch);
    return {RoundedMulDiv(Settings.ClientWidth, NewTextHeight, Settings.TextHeight),
            RoundedMulDiv(Settings.ClientHeight, NewTextHeight, Settings.TextHeight)};
}

TForm::TForm(TComponent* Owner, const TFormSettings& Settings) : TComponent(Owner), Settings_(Settings) {}

TNotifyEvent TForm::MethodAddress(const char* Name) const {
    if (Name == nullptr) return {};
    for (const TPublishedMethod& Method : PublishedMethods())
        if (std::strcmp(Method.Name, Name) == 0) return {const_cast<TForm*>(this), Method.Code};
    return {};
}

void TForm::AfterConstruction() {
    OnCreate = MethodAddress(Settings_.OnCreate);
    OnPaint = MethodAddress(Settings_.OnPaint);
    if (OnCreate) OnCreate(this);
}
