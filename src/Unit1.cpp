// The main form and the tree it draws.
#include "Unit1.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "Unit1.form.h"

TForm1* Form1 = nullptr;

HDC DC = nullptr;
HGLRC RC = nullptr;
int MinLen = 0;
double AngleDiv1 = 0.0;
double AngleDiv2 = 0.0;

namespace {

// NOTE: the shrink factor and pi are extended precision (x87 long double), the scale single
// precision: every intermediate stays extended and is rounded only where it is stored.
const long double Shrink = 0.7L;
const float Scale = 300.0f;
const long double Pi = 3.141592653589793238462643383279502884L;

// The extended-precision cosine and sine of one direction.
struct CosineSine {
    long double cosine;
    long double sine;
};

// NOTE: every fork turns by the same two angles, so the 32,767 branches point in only a few
// hundred distinct directions (213 with the form's settings). Each direction's cosine and sine
// are computed once, by the same calls as ever, and found again by the angle's exact bits, so
// every vertex stays bit for bit what it was.
class DirectionTable {
public:
    // The cosine and sine of angle, as std::cos and std::sin give them for its long double value;
    // valid until the next call.
    const CosineSine& Of(double angle) {
        unsigned long long bits;
        std::memcpy(&bits, &angle, sizeof bits);
        unsigned slot = static_cast<unsigned>((bits * 0x9E3779B97F4A7C15ull) >> (64 - SlotBits));
        while (entries_[slot].used) {
            if (entries_[slot].bits == bits) return entries_[slot].value;
            slot = (slot + 1) & (SlotCount - 1);
        }
        // A table three quarters full takes no more: further directions are computed every time.
        CosineSine& value = used_ < SlotCount / 4 * 3 ? Claim(entries_[slot], bits) : uncached_;
        value = {std::cos(static_cast<long double>(angle)), std::sin(static_cast<long double>(angle))};
        return value;
    }

private:
    static constexpr int SlotBits = 9;
    static constexpr unsigned SlotCount = 1u << SlotBits;
    struct Entry {
        unsigned long long bits = 0;
        bool used = false;
        CosineSine value{};
    };
    CosineSine& Claim(Entry& entry, unsigned long long bits) {
        entry.bits = bits;
        entry.used = true;
        ++used_;
        return entry.value;
    }

    Entry entries_[SlotCount] = {};
    unsigned used_ = 0;
    CosineSine uncached_{};
};

DirectionTable Directions;

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner, Form1Settings) {}

std::vector<TPublishedMethod> TForm1::PublishedMethods() const {
    return {Published("FormCreate", &TForm1::FormCreate), Published("FormPaint", &TForm1::FormPaint)};
}

// Binds an OpenGL rendering context to the window and sets the drawing parameters.
void TForm1::FormCreate(TObject* Sender) {
    DC = GetDC(Handle());
    SetDCPixelFormat(DC);
    RC = wglCreateContext(DC);
    wglMakeCurrent(DC, RC);
    MinLen = 1;
    AngleDiv1 = 2.0;
    AngleDiv2 = 8.0;
}

// Gives the device context the pixel format the platform chooses for an all-zero request.
void TForm1::SetDCPixelFormat(HDC hdc) {
    PIXELFORMATDESCRIPTOR pfd;
    std::memset(&pfd, 0, sizeof(pfd));
    const int nPixelFormat = ChoosePixelFormat(hdc, &pfd);
    SetPixelFormat(hdc, nPixelFormat, &pfd);
}

// Draws one frame: the whole tree in red on black, stretched to the client area.
void TForm1::FormPaint(TObject* Sender) {
    // NOTE: at the first paint this is the viewport the context started with; setting it on
    // every paint keeps the whole tree in a resized window.
    glViewport(0, 0, ClientWidth(), ClientHeight());
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glLineWidth(1.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
    DrawTree(0, 200, 200, Pi / 2);
    SwapBuffers(DC);
}

void DrawTree(double x, double y, double len, double angle) {
    if (MinLen >= len) return;
    len = len * Shrink;
    const CosineSine& direction = Directions.Of(angle);
    const long double cosine = direction.cosine;
    const long double sine = direction.sine;
    glBegin(GL_LINE_STRIP);
    glVertex2f(static_cast<float>(x / static_cast<long double>(Scale)),
               static_cast<float>(y / static_cast<long double>(Scale)));
    glVertex2f(static_cast<float>((x + cosine * len) / Scale), static_cast<float>((y - sine * len) / Scale));
    glEnd();
    const double tipX = x + cosine * len;
    const double tipY = y - sine * len;
    DrawTree(tipX, tipY, len, angle + Pi / AngleDiv1);
    DrawTree(tipX, tipY, len, angle - Pi / AngleDiv2);
}
