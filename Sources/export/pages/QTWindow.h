// The movie sheet: size, cropping, frame rate, a subtitle option and one sound file that can
// be heard before confirming. It collects nothing into the export settings and starts no
// export: OK and Cancel only stop the sound and end the sheet. The sound file (mp3 or m4a) is
// played from where it lies. Main thread only.
#pragma once

#include "platform/ui/Sheet.h"

#include <QPointer>
#include <functional>

class OVSDocument;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SoundPlayer;

class QTWindow : public Sheet
{
    Q_OBJECT
public:
    explicit QTWindow(OVSDocument *document, QWidget *parent = nullptr);
    ~QTWindow() override;

    void awakeFromNib();
    void initWindow();
    void actionDoGenerate();
    void actionDoCancel();
    void actionAddAudio();
    void actionRemoveAudio();
    void actionPlayAudio();
    void actionStopAudio();
    void actionSelectFPS(QObject *sender);

    // Asks for the sound file (done("") when cancelled); a file dialog on the sheet by
    // default, a stand-in in tests.
    using AudioFileChooser = std::function<void(QWidget *sheet, std::function<void(QString)> done)>;
    static void setAudioFileChooser(AudioFileChooser chooser);

    int photoItemCount() const { return _lPhotoItemCount; }
    QString audioFile() const;
    bool isSoundLoaded() const;
    bool isPlaying() const;

    QLabel *labelSelection() const { return _labelSelection; }
    QButtonGroup *matrixFPS() const { return _matrixFPS; }
    QComboBox *popupFPSSlideShow() const { return _popupFPSSlideShow; }
    QComboBox *popupFPSMotionPicture() const { return _popupFPSMotionPicture; }
    QLineEdit *textFPS() const { return _textFPS; }
    QPushButton *buttonPlayAudio() const { return _buttonPlayAudio; }
    QPushButton *buttonStopAudio() const { return _buttonStopAudio; }
    QPushButton *buttonAddAudio() const { return _buttonAddAudio; }
    QPushButton *buttonRemoveAudio() const { return _buttonRemoveAudio; }

signals:
    // A chosen file was tried as a sound: loaded or refused (and the user told why).
    void soundTried(bool loaded);

private:
    void loadSound(const QString &path);
    void soundLoaded(bool loaded, const QString &path);
    void releaseSound();
    void tell(const char *title, const QString &message);

    QPointer<OVSDocument> document;
    qint32 _lPhotoItemCount = 0;
    SoundPlayer *_soundAudio;
    QLabel *_labelSelection;
    QButtonGroup *_matrixSize;
    QLineEdit *_textWidth;
    QLineEdit *_textHeight;
    QButtonGroup *_matrixCrop;
    QButtonGroup *_matrixFPS;
    QComboBox *_popupFPSSlideShow;
    QComboBox *_popupFPSMotionPicture;
    QLineEdit *_textFPS;
    QCheckBox *_checkCreateSRT;
    QPushButton *_buttonPlayAudio;
    QPushButton *_buttonStopAudio;
    QPushButton *_buttonAddAudio;
    QPushButton *_buttonRemoveAudio;
};
