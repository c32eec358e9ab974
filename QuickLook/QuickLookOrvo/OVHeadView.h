// The top band of the album preview: the album's title, its number of items and when its data
// list last changed.
#pragma once

#include "PeekView.h"
#include "platform/PlistValue.h"

#include <QString>

// The file's modification date (links followed) in the long date and medium time style of
// the current locale; "" when the file does not exist.
QString GetLocalizableFileDate(const QString &path);

// The font the preview's text is set in; the same on every machine where it is installed.
QFont PreviewFont(double pointSize);

class OVHeadView : public PeekView
{
public:
    OVHeadView() : PeekView(QRectF(0, 424, 640, 56)) {}

    void setDataPList(const PlistDict *dict);
    void setURL(const QString &packagePath);

    QString albumTitle() const;
    int albumPhotosCount() const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirty) override;

private:
    void drawText(QPainter &painter, const QString &text, const QFont &font, QPointF at);

    const PlistDict *_dictDataPList = nullptr;
    QString _url;
};
