// The platform-independent part of the class library: settings, event binding, the order of
// creation and painting, the forms' calls handed to the window-system backend, the backend's calls
// into the library, and the one message loop of the backends that wait for events.
#include "vcl/Forms.h"

#include <cstring>

#include "Report.h"
#include "CommandLine.h"
#include "ProcessStart.h"
#include "WindowSystem.h"

namespace {

// The backend chosen at Initialize; it lives as long as the process.
TWindowSystem* System = nullptr;

// The backend, connected on first use for a program that did not call Initialize.
TWindowSystem& TheSystem() {
    if (System == nullptr) Application->Initialize();
    return *System;
}

}  // namespace

TApplication* Application = new TApplication();

TClientSize ScaledClientSize(const TFormSettings& Settings, int ScreenPixelsPerInch) {
    if (ScreenPixelsPerInch <= 0 || ScreenPixelsPerInch == Settings.PixelsPerInch || Settings.TextHeight <= 0)
        return {Settings.ClientWidth, Settings.ClientHeight};
    // The stored text height scales with the screen as the font does.
    const int NewTextHeight = MulDiv(Settings.TextHeight, ScreenPixelsPerInch, Settings.PixelsPerInch);
    return {MulDiv(Settings.ClientWidth, NewTextHeight, Settings.TextHeight),
            MulDiv(Settings.ClientHeight, NewTextHeight, Settings.TextHeight)};
}

bool ErasesBeforePaint(HDC dc) { return dc == nullptr || wglGetCurrentContext() == nullptr || wglGetCurrentDC() != dc; }

TForm::TForm(TComponent* Owner, const TFormSettings& Settings) : TComponent(Owner), Settings_(Settings) {}

TForm::~TForm() {
    if (Window_ != nullptr) System->DestroyFormWindow(Window_);
}

HWND TForm::Handle() {
    if (Window_ == nullptr) Window_ = TheSystem().CreateFormWindow(*this);
    return System->Handle(Window_);
}

int TForm::ClientWidth() const {
    return Window_ != nullptr ? System->ClientSize(Window_).Width : ScaledClientSize(Settings_, 96).Width;
}

int TForm::ClientHeight() const {
    return Window_ != nullptr ? System->ClientSize(Window_).Height : ScaledClientSize(Settings_, 96).Height;
}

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

void TForm::Paint() {
    if (OnPaint) OnPaint(this);
}

void TForm::Show() {
    Handle();
    System->Show(Window_);
}

void TForm::Close() {
    Closed_ = true;
    if (Window_ != nullptr) System->Hide(Window_);
}

void TApplication::Initialize() {
    if (System != nullptr) return;
    PrepareProcess();
    HandleCommandLine();
    System = ConnectWindowSystem();
    if (System == nullptr) EndProcess(1);
}

void TApplication::Run() {
    if (MainForm == nullptr) return;
    TheSystem().Run();
    DestroyForms();
}

void TApplication::DestroyForms() {
    // The last created first, as their windows were made.
    while (!Forms_.empty()) {
        TForm* Form = Forms_.back();
        Forms_.pop_back();
        delete Form;
    }
    MainForm = nullptr;
}

const TFormSettings& FormSettings(const TForm& form) { return form.Settings(); }

void PaintForm(TForm& form) { form.Paint(); }

void FormCloseRequested(TForm& form) { form.Close(); }

bool IsMainForm(const TForm& form) { return &form == Application->MainForm; }

TFormWindow* ShowMainForm() {
    Application->MainForm->Show();
    return Application->MainForm->Window();
}

void TWaitingWindowSystem::Run() {
    ShowMainForm();
    const TForm* mainForm = Application->MainForm;
    while (!mainForm->Closed()) {
        // Take every event that is waiting before painting, so that a burst of exposes and resizes
        // costs one paint.
        do {
            if (!DispatchEvents()) return;
        } while (!mainForm->Closed() && EventsWaiting());

        for (TForm* form : Application->Forms()) {
            TFormWindow* window = form->Window();
            if (window == nullptr || form->Closed() || !NeedsPaint(window)) continue;
            PaintWindow(window);
        }
        Flush();
    }
}
