// What the album document asks of the full-screen slide show, which the views subsystem
// builds and registers (AlbumPanes::registerSlideShow); without one the command shows "not
// available". One instance per album window. Main thread only.
#pragma once

#include <functional>
#include <optional>

class QScreen;

class SlideShow
{
public:
    // The settings panel's answer.
    struct Settings
    {
        int screenIndex = 0; // into QGuiApplication::screens()
        double slideDuration = 3.5;
        bool autoPlaying = false;
    };
    virtual ~SlideShow() = default;

    virtual bool isVisible() const = 0;
    virtual void close() = 0;
    // Opens the settings panel and returns at once; end gets nullopt on Cancel.
    virtual void runSettingsPanel(std::function<void(std::optional<Settings>)> end) = 0;
    // The window over the whole screen, above every other window, key and front; then the
    // slide duration, the item shown and auto-play, in this order.
    virtual void start(QScreen *screen, double slideDuration, int currentItemID,
                       bool autoPlaying) = 0;
    // The document's current item changed while the show is visible.
    virtual void setCurrentItemID(int itemID) = 0;
};
