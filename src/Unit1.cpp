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
    const long double cosine = std::cos(static_cast<long double>(angle));
    const long double sine = std::sin(static_cast<long double>(angle));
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
