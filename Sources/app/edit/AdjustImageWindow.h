// The adjust sheet: the current photo's preview, red, green and blue sliders (150 neutral), a
// contrast slider (100 neutral) and the keep-colour-balance box. Every change makes three
// colour tables and redraws the preview through them; OK hands this sheet's own tables to the
// album, which applies them to an edited copy (another album's open sheet has tables of its
// own), and the application controller's tables hold the last ones made. One per album window
// (a Qt child), kept for the album's life. Main thread only.
#pragma once

#include "platform/ui/Sheet.h"

#include <QPointer>
#include <array>
#include <cstdint>

class AdjustImageView;
class OVSDocumentController;
class QCheckBox;
class QPushButton;
class QSlider;

class AdjustImageWindow : public Sheet
{
    Q_OBJECT
public:
    using Table = std::array<uint8_t, 256>;
    static constexpr int kNeutralColour = 150;
    static constexpr int kNeutralContrast = 100;

    explicit AdjustImageWindow(QWidget *window, OVSDocumentController *controller = nullptr);

    void awakeFromNib(OVSDocumentController *controller);
    void initWithImageFile(const QString &path);
    void actionAdjustSlider();
    void actionKeepColorBalance();
    void actionDoRevert();
    void actionDoOK();
    void actionDoCancel();
    void redrawPreviewImage();
    void makeColorTable();

    // One channel's table: the slider's distance from 150 shifts the levels, then the contrast
    // (percent) stretches them around 128.
    static Table colourTable(int shift, float contrast);

    const Table &tableRed() const { return _tbR; }
    const Table &tableGreen() const { return _tbG; }
    const Table &tableBlue() const { return _tbB; }

    QSlider *sliderRed = nullptr;
    QSlider *sliderGreen = nullptr;
    QSlider *sliderBlue = nullptr;
    QSlider *sliderContrast = nullptr;
    QCheckBox *checkKeepColorBalance = nullptr;
    AdjustImageView *viewImage = nullptr;
    QPushButton *buttonRevert = nullptr;
    QPushButton *buttonOK = nullptr;
    QPushButton *buttonCancel = nullptr;

protected:
    void reject() override { actionDoCancel(); }

private:
    void balanceColours();

    QPointer<OVSDocumentController> controller;
    Table _tbR{};
    Table _tbG{};
    Table _tbB{};
};
