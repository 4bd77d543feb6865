// The card's page as a one-page PDF at the printer's resolution: each field
// placed by its box and alignment, one line, clipped to its fitted box.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <QString>
#include <memory>

class QPdfWriter;

// A field as the page draws it; positions in thousandths of a millimetre
// from the sheet's top-left corner. 64 bits: a position anywhere in 32 bits
// plus a band's offset and the field's size stays exact (off the card).
struct TCardField {
    QString text;
    qint64 left = 0, top = 0, width = 0, height = 0;
    bool rightAligned = false;
    QString fontName;
    int fontSize = 0;
};

// The device pixel of a position: mm x 0.03937 x dpi, rounded half to even.
qint64 DevicePixel(qint64 thousandths, int dpi);

class TCardPage {
public:
    TCardPage();
    ~TCardPage();
    TCardPage(const TCardPage&) = delete;
    TCardPage& operator=(const TCardPage&) = delete;

    // Creates the renderer for a page of the given size (thousandths of a
    // millimetre) at the given resolution; false when it cannot be created.
    bool Begin(qint32 paperWidth, qint32 paperHeight, int dpiX, int dpiY);
    // Draws one field; an empty text draws nothing.
    void Draw(const TCardField& field);
    // Ends the page and returns the PDF document.
    QByteArray Finish();

    // Tests only: while set, the renderer's output cannot be opened, so Begin
    // fails as it would when the page cannot be rendered at all.
    static void SetOutputUnavailableForTesting(bool unavailable);

private:
    QBuffer buffer_;
    std::unique_ptr<QPdfWriter> writer_;
    QPainter painter_;
    int dpiX_ = 300, dpiY_ = 300;
};
