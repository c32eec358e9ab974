// The drawer's photo tools tab: buttons for the turns, the effects and the crop and adjust
// sheets, each acting on the current item. Made once per album window. Main thread.
#pragma once

#include <QWidget>

class AlbumPanes;
class OVSDocument;

class PhotoToolsPane : public QWidget
{
    Q_OBJECT
public:
    PhotoToolsPane(OVSDocument &document, AlbumPanes &panes, QWidget *parent = nullptr);

    // What the crop and adjust buttons open (the sheets register themselves).
    using SheetOpener = void (*)(OVSDocument &document);
    static void setCropOpener(SheetOpener opener);
    static void setAdjustOpener(SheetOpener opener);

    // Selects the photo tools tab and the single-item tab, unless the album is busy.
    static void actionShowImageProcess(OVSDocument &document);
};
