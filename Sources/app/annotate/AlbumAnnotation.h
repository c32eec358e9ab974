// The album window's annotation commands: notes for many items and the info URL, file
// renaming (one item, by pattern, by find and replace), stars and the cover photo, the
// highlight and selection commands, keyword groups and the keyword file, the window's search,
// the arrange commands and the file-manager commands. It builds the drawer's note tab (star
// buttons, cover box, keyword table, group and file controls) and the Album and Photo menus.
// Made once per album window by install()'s pane factory, a Qt child of its AlbumPanes.
// Every command that writes the list or moves files is refused while the album is busy. Each
// group below lives in the file its comment names.
// Main thread only.
#pragma once

#include "app/annotate/FileRenaming.h"
#include "app/document/ItemFinder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class AlbumPanes;
class DataListHandle;
class DataSourceKeywordsList;
class FileRenamePanel;
class NoteEditPanel;
class NoteReplacePanel;
class OVSDocument;
class QAbstractButton;
class QComboBox;
class QTableView;
class QCheckBox;

class AlbumAnnotation : public QObject
{
    Q_OBJECT
public:
    // Pane factory, lookup and the busy refusal (AlbumAnnotation.cpp).
    // Registers the note tab, the menus and the star, reveal and arrange commands.
    static void install();
    static AlbumAnnotation *of(OVSDocument &document);

    AlbumAnnotation(OVSDocument &document, AlbumPanes &panes);

    // Notes and info URL (AlbumAnnotationNotes.cpp).
    void actionCopyFilenamesToNotes();
    void actionSetNoteForSelectedPhotos();
    void actionAppendNoteForSelectedPhotos();
    void actionReplaceNotes();
    void actionGoToInfoURL();
    void actionShowWhatIsInfoURL();
    // The note commands' work once their panel answered.
    void copyFilenamesToNotes();
    void setNoteOfItems(const QList<int> &itemIDs, const QString &text, bool append);
    void replaceInNotes(const QList<int> &itemIDs, const QString &find, const QString &replace,
                        bool ignoreCase);

    // Renames (AlbumAnnotationRenames.cpp).
    void actionRenameFilesByAppendingNumbers();
    void actionRenameFiles();
    // Renames one item's files now and saves; false when nothing moved or refused.
    bool renameFileOfItem(int itemID, const QString &newName);
    // Starts the job renaming each item to the name its function gives (computed on the job
    // thread, so collision-free names see the moves before them); false when refused. The
    // report at the end bears the title of the panel that asked (find and replace when none).
    using NameOf = std::function<QString(const FileRenaming::ItemFiles &item, int k,
                                         const QString &captureDate, const QString &photos)>;
    bool startRenames(const QList<int> &itemIDs, NameOf nameOf,
                      const QString &reportTitle = QString());
    static QString patternNameOf(const QString &prefix, const QString &suffix, int indexType,
                                 const FileRenaming::ItemFiles &item, int k,
                                 const QString &captureDate, const QString &photos);
    int lastRenamedCount() const { return _lastRenamed; }

    // Stars and the cover photo (AlbumAnnotationStars.cpp).
    // How the cover becomes the package's folder icon (iconPath "" removes it); tests record.
    using IconSetter = std::function<bool(const QString &package, const QString &iconPath)>;
    static void setIconSetter(IconSetter setter);
    void markStar(bool star);
    void checkStar();
    void setCoverPhoto(bool cover);
    void checkCoverPhoto();

    // Highlight and selection (AlbumAnnotationSelection.cpp).
    void actionDoHighlightNotedPhotos();
    void actionSelectHighlightPhotos();
    // fromUser false: the export settings sheet asks while its sheet makes the album busy.
    void actionSelectStarPhotos(bool fromUser = true);
    void actionSelectAllPhotos();
    void actionInverseSelection();

    // Keyword groups and the keyword file (AlbumAnnotationKeywords.cpp).
    void actionSaveFavoriteKeywordsGroup();
    void actionLoadFavoriteKeywordsGroup();
    void actionDeleteFavoriteKeywordsGroup();
    void actionExportKeywordsFile();
    void actionImportKeywordsFile();
    void exportKeywordsTo(const QString &path);
    void importKeywordsFrom(const QString &path);
    void actionDoHighlightPhotosWithSelectedKeyword();
    void listFavoriteKeywordsGroup();
    void refreshKeywords();

    // Search and arranging (AlbumAnnotationSearch.cpp).
    void actionSearch();
    // The items whose note, keywords or file name hold text (composed, case-folded).
    static FoundItems findText(const DataListHandle &list, const QString &text);
    void doArrangePhotosByKey(const QString &key, bool ascending);
    // The arrange itself, after the confirmation.
    void arrangePhotosByKey(const QString &key, bool ascending);

    // File-manager commands (AlbumAnnotationFileManager.cpp).
    void actionShowAllFilesInFinder();
    void actionShowFilesInFinder();
    void actionShowRawFilesInFinder();
    void actionShowNonPhotoFilesInFinder();
    void actionShowStereoFilesInFinder();

    // The note tab's controls, built with the menus (AlbumAnnotationNoteTab.cpp).
    QAbstractButton *buttonGoldenStar() const { return _buttonGoldenStar; }
    QAbstractButton *buttonGrayStar() const { return _buttonGrayStar; }
    QCheckBox *checkCoverPhotoBox() const { return _checkCoverPhoto; }
    QComboBox *boxFavoriteKeywordsGroup() const { return _boxGroup; }
    QTableView *tableKeywords() const { return _tableKeywords; }
    DataSourceKeywordsList *listKeywords() const { return _listKeywords; }

private:
    // Shared by the commands (AlbumAnnotation.cpp).
    bool refused();
    QList<int> selectionOrAll() const;
    QList<int> allItems() const;
    QList<int> rangeItems(int range) const;
    // Renames.
    void endOfRenames(int count, const QString &failure, const QString &title);
    // Stars and cover: the package's folder icon shows the preview of file, else its thumbnail.
    void pointPackageIconAt(const QString &file);
    // Keyword groups.
    void writeGroups();
    void reloadGroupBoxes();
    // File manager.
    void showSideFile(const QString &folder, const QString &file, const char *noFolderKey,
                      const char *messageKey);
    // Note tab and menus.
    void buildNoteTab();
    void buildMenus();

    OVSDocument &document;
    AlbumPanes &panes;
    NoteEditPanel *panelNoteEdit = nullptr;
    NoteReplacePanel *panelNoteReplace = nullptr;
    NoteReplacePanel *panelFileRename = nullptr;
    FileRenamePanel *panelFileRenameByAppendingNumbers = nullptr;
    QAbstractButton *_buttonGoldenStar = nullptr;
    QAbstractButton *_buttonGrayStar = nullptr;
    QCheckBox *_checkCoverPhoto = nullptr;
    QComboBox *_boxGroup = nullptr;
    QTableView *_tableKeywords = nullptr;
    DataSourceKeywordsList *_listKeywords = nullptr;
    int _lastRenamed = 0;
};
