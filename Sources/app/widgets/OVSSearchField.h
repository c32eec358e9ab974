// A search field that takes dropped plain text as its whole new text (a plain line edit
// would insert it at the cursor). Owned as a Qt child by its window. Main thread only.
#pragma once

#include <QLineEdit>

class OVSSearchField : public QLineEdit
{
    Q_OBJECT
public:
    explicit OVSSearchField(QWidget *parent = nullptr);

    void awakeFromNib();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
