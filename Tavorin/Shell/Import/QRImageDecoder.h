#pragma once
// Reads the message of a QR code in a picture. Only QR codes are looked for, trying harder
// (rotations and inverted codes included); the first code the reader reports with a message
// wins, later ones are ignored. Pure and thread-safe: screens run it off the main thread.
#include <QByteArray>
#include <QImage>
#include <optional>
#include <string>

namespace tavorin {

struct QRImageDecoder {
    // The picture's bytes in any format the installed image plugins read. Nothing when they
    // are no picture, when the picture is larger than the image reader's allocation limit,
    // or when no QR code with a message is found.
    static std::optional<std::string> decode(const QByteArray& bytes);
    static std::optional<std::string> decode(const QImage& image);
};

}  // namespace tavorin
