// A button that shows an explanation in a label of its window while the mouse is over it.
// Several buttons may share one label. Created by the window that lays it out, which owns it
// as a Qt child. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QToolButton>

class OVSButton : public QToolButton
{
    Q_OBJECT
public:
    explicit OVSButton(QWidget *parent = nullptr);
    OVSButton(const QString &title, QWidget *parent = nullptr);

    // Set up by the layout before awakeFromNib runs.
    void setLabelExplanation(QLabel *label) { labelExplanation = label; }
    QLabel *explanationLabel() const { return labelExplanation; }
    void setAlternateTitle(const QString &title) { _alternateTitle = title; }
    QString alternateTitle() const { return _alternateTitle; }

    // Takes the explanation from the alternate title, or gives a button without a label its
    // title as tool tip. Run once, after the layout has set the label and titles.
    void awakeFromNib();

    QString explanation() const { return _strExplanation; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void mouseEntered();
    void mouseExited();

    QPointer<QLabel> labelExplanation;
    QString _alternateTitle;
    QString _strExplanation;
};
