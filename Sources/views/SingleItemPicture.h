// The picture of the single-item pane until the detail view takes its place: the current
// item's JPEG scaled to fit, kept in proportion. A QLabel owned by the album window; it
// follows AlbumPanes::pictureChanged. Main thread only.
#pragma once

#include <QImage>
#include <QLabel>

class SingleItemPicture : public QLabel
{
    Q_OBJECT
public:
    explicit SingleItemPicture(QWidget *parent = nullptr);
    // "" clears the picture.
    void showFile(const QString &file);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rescale();
    QImage source;
};
