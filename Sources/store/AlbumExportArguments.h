// The export settings of one album: a plain record that an option sheet or command fills
// whole, hands to the album document by value, and the exporter reads as a fresh copy.
// A value type with no shared state: safe on any thread; each copy belongs to its holder.
#pragma once

#include <QString>
#include <cstdint>

// The values of `exportMode`: what the exporter builds.
enum AlbumExportMode : int32_t {
    kExportModeNone = 0,
    kExportModeWebSync = 1,        // synchronisation with an album server
    kExportModeAlbumPackage = 2,   // album package to the Desktop with a preview page
    kExportModeFlashSlideShow = 3, // Flash slide-show movie
    kExportModeFlashGallery = 4,   // Flash gallery
    kExportModeKMZ = 5,            // KMZ file for Google Earth
    kExportModeLightbox = 6,       // lightbox web page
    kExportModeMapPage = 7,        // map web page
    kExportModeCoverFlow = 8,      // cover-flow web page
    kExportModeWebVideo = 9,       // web video page
};

// `lExportRange`: 2 (chosen items) is never stored and loads back as 0.
enum AlbumExportRange : int32_t {
    kExportRangeAll = 0,
    kExportRangeStarred = 1,
    kExportRangeChosen = 2,
};

// `lServerMode`.
enum AlbumServerMode : int32_t {
    kServerModeFTP = 0,
    kServerModeHTTP = 1,
};

// Every field starts at zero (strings empty): the option sheets start from such a record
// and set only what their export reads. Colours are 0xRRGGBB.
struct AlbumExportArguments
{
    int32_t exportMode = 0;
    int32_t lExportRange = 0;
    bool bOnlyExportSelected = false;
    bool bOnlyExportNoted = false;
    bool bNeedExportThumbnail = false;
    bool bNeedExportPreview = false;
    bool bNeedExportStandard = false;
    bool bNeedExportFull = false;
    int32_t lStandardWidth = 0;
    int32_t lStandardHeight = 0;
    int32_t lFrameWidth = 0;
    int32_t lFrameHeight = 0;
    bool bNeedAddWatermark = false;
    bool bPlaceWatermarkAtLeftTop = false;
    bool bPlaceWatermarkAtLeftBottom = false;
    bool bPlaceWatermarkAtRightTop = false;
    bool bPlaceWatermarkAtRightBottom = false;
    bool bPlaceWatermarkAtCenter = false;
    bool bSharedServer = false; // always false; kept so the record keeps its shape
    int32_t lServerMode = 0;
    QString strFTPServerAddress;
    QString strFTPLoginName;
    QString strFTPPassword;
    QString strFTPDirectory;
    QString strHTTPServerAddress;
    QString strHTTPLoginName;
    QString strHTTPPassword;
    bool bForceUpdateAll = false;
    int32_t lAlbumView = 0;
    int32_t lPageColor = 0;
    int32_t lFlashColor = 0;
    int32_t lForeColor = 0;
    int32_t lBorderColor = 0;
    int32_t lTitleColor = 0;
    int32_t lDescriptionColor = 0;
    int32_t lThumbnailColor = 0;
    int32_t lThumbnailTextMode = 0;
    bool bShowMapLinker = false;
    bool bShowAlbumTitle = false;
    bool bShowAlbumDescription = false;
    QString strAPIVersion;
    QString strAPIKey;
    int32_t lMapPin = 0;
    int32_t lMapType = 0;
    int32_t lMapZoomLevel = 0;
    bool bMapFitBounds = false;
    bool bHideFilmstrip = false;
    bool bShowOverview = false;
    bool bShowInfoTab = false;
    bool bShowTracks = false;
    bool bShowSelector = false;
    int32_t lTracksColor = 0;
    double dTracksWidth = 0.0;
    double dTracksOpacity = 0.0;
    int32_t lInfo1Mode = 0;
    int32_t lInfo2Mode = 0;
    int32_t lViewerMode = 0;
    int32_t lThumbnailWidth = 0;
    int32_t lThumbnailHeight = 0;
    int32_t lThumbnailSpacing = 0;
    int32_t lMarginHorizontal = 0;
    int32_t lMarginVertical = 0;
    double dSlideshowDuration = 0.0;
    double dSlideshowInterval = 0.0;
    bool bAcceptHTML = false;
    bool bMergeAll = false;
    // Never set and never read by any export; kept inert so the record keeps its shape.
    bool bCrop = false;
    double dFPS = 0.0;
    QString strAudioFile;
    bool bCreateSRT = false;

    friend bool operator==(const AlbumExportArguments &, const AlbumExportArguments &) = default;
};

// Size flags, standard box and watermark as a starter that is not the settings sheet sets
// them; zero in the box means "from the sheet".
struct AlbumExportStarterSizes
{
    int32_t exportMode;
    bool thumbnail;
    bool preview;
    bool standard;
    bool full;
    int32_t standardWidth;
    int32_t standardHeight;
};

inline constexpr AlbumExportStarterSizes kAlbumExportStarterSizes[] = {
    {kExportModeFlashSlideShow, false, false, true, false, 0, 0},
    {kExportModeFlashGallery, false, true, true, false, 0, 0},
    {kExportModeLightbox, true, false, true, false, 0, 0},
    {kExportModeMapPage, true, true, true, false, 640, 480},
    {kExportModeCoverFlow, false, true, true, false, 0, 0},
    {kExportModeWebVideo, false, false, true, false, 0, 0},
};

// The standard box range the settings sheet accepts.
inline constexpr int32_t kStandardSizeMinimum = 128;
inline constexpr int32_t kStandardSizeMaximum = 20480;
