/*
 * Builds the movie sheet in code and keeps its buttons in step with a single SoundPlayer. A chosen
 * file goes from the chooser through loadSound to the player, whose tried signal comes back to
 * soundLoaded, where Add gives way to Remove or a warning is shown. The constructor ends with
 * awakeFromNib, which sets the starting state; the text with the item count appears only when
 * initWindow is called from outside. The choices of size, cropping and frame rate stay in the
 * controls.
 */
#include "export/pages/QTWindow.h"

#include "app/document/OVSDocument.h"
#include "export/pages/SheetControls.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/Sheet.h"
#include "platform/ui/SoundPlayer.h"
#include "store/DataListHandle.h"
#include "store/ui/BackgroundView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// Returns while the dialog is still open; the answer comes later through done, with an empty
// string when the dialog is rejected. The dialog deletes itself on closing.
void chooseInDialog(QWidget *sheet, std::function<void(QString)> done)
{
    auto *dialog = new QFileDialog(sheet, text("OpenAudioFile"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("%1 (*.mp3 *.m4a)").arg(text("AudioFiles")));
    Sheet::connectAnswer(dialog, &QFileDialog::fileSelected, sheet,
                         [done](const QString &file) { done(file); });
    QObject::connect(dialog, &QFileDialog::rejected, sheet, [done] { done(QString()); });
    dialog->open();
}

// One chooser shared by all the sheets, returned by reference so that setAudioFileChooser can
// replace it.
QTWindow::AudioFileChooser &audioFileChooser()
{
    static QTWindow::AudioFileChooser chooser = chooseInDialog;
    return chooser;
}

} // namespace

void QTWindow::setAudioFileChooser(AudioFileChooser chooser)
{
    // An empty function brings the file dialog back, so the stored chooser can be called without a
    // check.
    audioFileChooser() = chooser ? std::move(chooser) : AudioFileChooser(chooseInDialog);
}

QTWindow::QTWindow(OVSDocument *document, QWidget *parent) : Sheet(parent), document(document)
{
    setObjectName(QStringLiteral("QTWindow"));
    setWindowTitle(LocalizedString(QStringLiteral("QTMaker")));
    auto *layout = new QVBoxLayout(this);
    _labelSelection = new QLabel(this);
    _labelSelection->setObjectName(QStringLiteral("labelSelection"));
    layout->addWidget(_labelSelection);
    _matrixSize =
        SheetControls::matrix(this, layout, "matrixSize", "MovieSize",
                              {{0, "Size640x480"}, {1, "Size800x600"}, {2, "SizeCustom"}});
    auto *sizeRow = new QHBoxLayout;
    _textWidth = new QLineEdit(QStringLiteral("640"), this);
    _textHeight = new QLineEdit(QStringLiteral("480"), this);
    sizeRow->addWidget(_textWidth);
    sizeRow->addWidget(new QLabel(QStringLiteral("\u00d7"), this));
    sizeRow->addWidget(_textHeight);
    layout->addLayout(sizeRow);
    _matrixCrop = SheetControls::matrix(this, layout, "matrixCrop", "MovieCrop",
                                        {{0, "MovieFit"}, {1, "MovieCropToFill"}});
    // The numbers become the button ids; actionSelectFPS passes the same 0, 1 and 2 to selectTag,
    // so both places must change together.
    _matrixFPS =
        SheetControls::matrix(this, layout, "matrixFPS", "FrameRate",
                              {{0, "FPSSlideShow"}, {1, "FPSMotionPicture"}, {2, "FPSCustom"}});
    auto *fpsRow = new QHBoxLayout;
    _popupFPSSlideShow = new QComboBox(this);
    _popupFPSSlideShow->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5")});
    _popupFPSMotionPicture = new QComboBox(this);
    _popupFPSMotionPicture->addItems(
        {QStringLiteral("24"), QStringLiteral("25"), QStringLiteral("30")});
    _textFPS = new QLineEdit(QStringLiteral("10"), this);
    fpsRow->addWidget(_popupFPSSlideShow);
    fpsRow->addWidget(_popupFPSMotionPicture);
    fpsRow->addWidget(_textFPS);
    layout->addLayout(fpsRow);
    _checkCreateSRT = SheetControls::check(this, layout, "checkCreateSRT", "CreateSubtitles");
    auto *audioRow = new QHBoxLayout;
    const auto button = [this, audioRow](const char *name, const char *key) {
        auto *b = new QPushButton(text(key), this);
        b->setObjectName(QLatin1String(name));
        audioRow->addWidget(b);
        return b;
    };
    _buttonAddAudio = button("buttonAddAudio", "AddAudio");
    _buttonRemoveAudio = button("buttonRemoveAudio", "RemoveAudio");
    _buttonPlayAudio = button("buttonPlayAudio", "PlayAudio");
    _buttonStopAudio = button("buttonStopAudio", "StopAudio");
    layout->addLayout(audioRow);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(text("OK"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(text("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(buttons);
    SetSheetBackground(this);

    // The player has to exist before awakeFromNib runs below, since that unloads it.
    _soundAudio = new SoundPlayer(this);
    connect(_soundAudio, &SoundPlayer::tried, this, &QTWindow::soundLoaded);

    connect(ok, &QPushButton::clicked, this, &QTWindow::actionDoGenerate);
    connect(cancel, &QPushButton::clicked, this, &QTWindow::actionDoCancel);
    connect(_buttonAddAudio, &QPushButton::clicked, this, &QTWindow::actionAddAudio);
    connect(_buttonRemoveAudio, &QPushButton::clicked, this, &QTWindow::actionRemoveAudio);
    connect(_buttonPlayAudio, &QPushButton::clicked, this, &QTWindow::actionPlayAudio);
    connect(_buttonStopAudio, &QPushButton::clicked, this, &QTWindow::actionStopAudio);
    // activated and textEdited fire only on the user's own input, so filling these fields from
    // code leaves the checked frame rate kind alone. activated also fires when the current entry
    // is picked again.
    connect(_popupFPSSlideShow, &QComboBox::activated, this,
            [this] { actionSelectFPS(_popupFPSSlideShow); });
    connect(_popupFPSMotionPicture, &QComboBox::activated, this,
            [this] { actionSelectFPS(_popupFPSMotionPicture); });
    connect(_textFPS, &QLineEdit::textEdited, this, [this] { actionSelectFPS(_textFPS); });
    // Comes last because it uses the groups, buttons and player made above.
    awakeFromNib();
}

QTWindow::~QTWindow() = default;

// Returns the choices and the sound to their starting state: first cell of each matrix, no sound,
// Add shown in place of Remove. The typed sizes and rates and the selection label are left as they
// are.
void QTWindow::awakeFromNib()
{
    _lPhotoItemCount = 0;
    releaseSound();
    SheetControls::selectTag(_matrixSize, 0);
    SheetControls::selectTag(_matrixCrop, 0);
    SheetControls::selectTag(_matrixFPS, 0);
    _buttonAddAudio->show();
    _buttonRemoveAudio->hide();
}

void QTWindow::initWindow()
{
    // Stays 0 when there is no document or no list; document is a QPointer, so it also reads as
    // null once the document is destroyed.
    _lPhotoItemCount = 0;
    if (document && document->dataListHandle()) {
        const QList<int> selected = document->selectedItems();
        // A selection counts only from two items on: with 20 items in the list, 3 selected give 3,
        // while 1 or none selected gives 20.
        _lPhotoItemCount = selected.size() > 1 ? qint32(selected.size())
                                               : document->dataListHandle()->getItemCount();
    }
    // The translated text marks the number with "%d", which QString::arg would not fill, hence the
    // plain replace.
    _labelSelection->setText(text("ExportPhotosToQTMovie")
                                 .replace(QLatin1String("%d"), QString::number(_lPhotoItemCount)));
}

void QTWindow::actionDoGenerate()
{
    // Only playback is stopped here; releasing the file is left to releaseSound.
    actionStopAudio();
    endSheet(Sheet::OK);
}

void QTWindow::actionDoCancel()
{
    actionStopAudio();
    endSheet(Sheet::Cancel);
}

void QTWindow::actionAddAudio()
{
    // Does nothing while a sound is loaded or still being tried; a loaded one has to be removed
    // first.
    if (_soundAudio->isLoaded() || _soundAudio->isTrying())
        return;
    // The chooser may answer after the sheet is gone; the QPointer is then null and the answer is
    // dropped. An empty path means the user cancelled.
    const QPointer<QTWindow> self(this);
    audioFileChooser()(this, [self](const QString &path) {
        if (self && !path.isEmpty())
            self->loadSound(path);
    });
}

void QTWindow::loadSound(const QString &path)
{
    // The outcome is not known here; it arrives through the player's tried signal in soundLoaded.
    _soundAudio->tryFile(path);
}

// A refused file leaves the buttons unchanged, so Add is still there for another choice.
// soundTried goes out last in both cases, so a listener finds the buttons already switched.
void QTWindow::soundLoaded(bool loaded, const QString &path)
{
    if (loaded) {
        _buttonAddAudio->hide();
        _buttonRemoveAudio->show();
    } else {
        tell("SoundUnusable", text("MessageSoundUnusable").arg(QFileInfo(path).fileName()));
    }
    emit soundTried(loaded);
}

// title is a key of the strings table, but message is shown as given, so callers pass it already
// translated and filled in.
void QTWindow::tell(const char *title, const QString &message)
{
    Alerts::Spec spec;
    spec.style = Alerts::Style::Warning;
    spec.title = text(title);
    spec.message = message;
    spec.buttons = {text("OK")};
    Alerts::beginSheet(spec, this);
}

// Leaves the buttons alone; both callers set Add and Remove themselves afterwards.
void QTWindow::releaseSound()
{
    _soundAudio->unload();
}

QString QTWindow::audioFile() const
{
    return _soundAudio->path();
}

bool QTWindow::isSoundLoaded() const
{
    return _soundAudio->isLoaded();
}

void QTWindow::actionRemoveAudio()
{
    // Without a loaded sound there is nothing to swap back; a file still being tried is not
    // cancelled by this.
    if (!_soundAudio->isLoaded())
        return;
    releaseSound();
    _buttonAddAudio->show();
    _buttonRemoveAudio->hide();
}

bool QTWindow::isPlaying() const
{
    return _soundAudio->isPlaying();
}

void QTWindow::actionPlayAudio()
{
    // Without a sound, Play acts as Add. The file does not start by itself once loaded, as
    // soundLoaded only switches the buttons, so the user presses Play again.
    if (!_soundAudio->isLoaded()) {
        actionAddAudio();
        return;
    }
    if (_soundAudio->play() == SoundPlayer::Playback::NoAudioOutput)
        tell("NoAudioOutput", text("MessageNoAudioOutput"));
}

void QTWindow::actionStopAudio()
{
    _soundAudio->stop();
}

// Using a frame rate field checks the radio button it belongs to: typing in the text field, for
// example, checks tag 2. Any other sender changes nothing.
void QTWindow::actionSelectFPS(QObject *sender)
{
    if (sender == _popupFPSSlideShow)
        SheetControls::selectTag(_matrixFPS, 0);
    else if (sender == _popupFPSMotionPicture)
        SheetControls::selectTag(_matrixFPS, 1);
    else if (sender == _textFPS)
        SheetControls::selectTag(_matrixFPS, 2);
}
