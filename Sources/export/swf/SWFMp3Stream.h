// Reads an MP3 file (or MP3 frames in memory) frame by frame for a Flash sound stream: skips ID3
// tags, accepts only MPEG-1, 2 and 2.5 layer III at the sample rates a movie can signal
// (44.1, 22.05 and 11.025 kHz), and stops at the first bytes that are not a frame of the same
// stream. Not thread-safe.
#pragma once

#include "platform/PackageFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QString>

struct SWFMp3FrameHeader
{
    int version = 0; // 1, 2, or 25 for MPEG-2.5
    int sampleRate = 0;
    int bitRate = 0; // bits a second
    int frameBytes = 0;
    int samples = 0; // per channel
    bool stereo = false;
};

// Decodes the four header bytes of one frame; false when they are not a usable frame.
bool ParseMp3FrameHeader(const uint8_t header[4], SWFMp3FrameHeader &out);

class SWFMp3Stream
{
public:
    // The file is opened by PackageFile.
    bool open(const FileSource &path);
    // The same over MP3 frames in memory.
    bool openData(const QByteArray &mp3);

    int sampleRate() const { return _first.sampleRate; }
    bool stereo() const { return _first.stereo; }
    int samplesPerFrame() const { return _first.samples; }

    // The next whole frame, header included; false at the end of the stream.
    bool nextFrame(QByteArray &frame, int &samples);

private:
    bool start(QIODevice &in);
    bool findFirstFrame();

    QFile _file;
    QBuffer _buffer;
    QIODevice *_in = &_file;
    SWFMp3FrameHeader _first;
};
