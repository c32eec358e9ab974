// The single-item pane's movie page: the movie view over the item's clip, the trim buttons
// (Set Start, Clear, Set End), Set Poster and Stop, and the commands behind them. It shares
// the pane's stack with the picture page and is the album's AlbumPanes::MoviePlayback. Made
// once per album window by the registered pane factory; a Qt child of the page. Main thread.
#pragma once

#include "app/document/AlbumPanes.h"
#include "platform/PackageFile.h"

#include <QObject>
#include <QPointer>
#include <memory>

class MoviePlayer;
class OVSDocument;
class OVSMovieView;
class QButtonGroup;
class QStackedWidget;
class QWidget;

class MoviePane : public QObject, public AlbumPanes::MoviePlayback
{
    Q_OBJECT
public:
    // Puts the movie page into the single-item pane's stack (made here when the pane is not
    // one yet) and plugs itself into panes.
    static void install(OVSDocument &document, AlbumPanes &panes);
    MoviePane(OVSDocument &document, AlbumPanes &panes, std::unique_ptr<MoviePlayer> player,
              QStackedWidget *stack);
    ~MoviePane() override;

    // MoviePlayback.
    bool isPlaying() const override { return playing; }
    void play() override { actionPlayVideo(); }
    void stop() override { actionStopVideo(); }

    void actionPlayVideo();
    void actionStopVideo();
    // 0 set start, 1 clear, 2 set end.
    void actionSelectSegmentTrim(int segment);
    // Asks, then makes the frame on screen the item's poster.
    void actionSetVideoPreviewImage();
    // The poster from the frame at seconds; false (the poster untouched) when no frame
    // decodes there or the picture cannot be written.
    static bool writePoster(const FileSource &clipPath, const QString &posterPath, double seconds);

    OVSMovieView *movieView() const { return view; }
    QWidget *page() const { return _page; }
    QButtonGroup *trimButtons() const { return segments; }

private:
    QString clipPath() const;
    void showWindowButtons(bool show);
    void posterAnswered(int returnCode);

    OVSDocument &document;
    AlbumPanes &panes;
    std::unique_ptr<MoviePlayer> player;
    QPointer<QStackedWidget> stack;
    QWidget *_page = nullptr;
    OVSMovieView *view = nullptr;
    QButtonGroup *segments = nullptr;
    bool playing = false;
};
