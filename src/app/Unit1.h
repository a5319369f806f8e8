// The main form, the tree it draws, and the drawing state they share.
#pragma once

#include <windows.h>

#include "vcl/Forms.h"

class TForm1 : public TForm {
public:  // published: bound by name from the stored settings
    void FormCreate(TObject* Sender);
    void SetDCPixelFormat(HDC hdc);
    void FormPaint(TObject* Sender);

public:
    explicit TForm1(TComponent* Owner);

protected:
    std::vector<TPublishedMethod> PublishedMethods() const override;
};

extern TForm1* Form1;

// The drawing state: written once by FormCreate, read by every paint.
extern HDC DC;
extern HGLRC RC;
extern int MinLen;
extern double AngleDiv1;
extern double AngleDiv2;

// Draws the branch that starts at (x, y) in tree units with incoming length len and direction
// angle (radians, growing clockwise on screen), then both of its children, depth first.
void DrawTree(double x, double y, double len, double angle);
