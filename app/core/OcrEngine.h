#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QVariantList>

#include <optional>

namespace velumo {

// One recognised text line: (box, text, confidence); the text is the second element.
using OcrRow = QVariantList;
// Nothing, or the rows in reading order.
using OcrResult = std::optional<QList<OcrRow>>;

// An OCR engine for printed Simplified Chinese. Creating one is slow; recognition
// runs from one thread at a time. Failures throw ServiceError with the engine's text.
class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    virtual OcrResult recognize(const QString& image_path) = 0;
    // A second reading that finds text anywhere, without the page's layout: lines the
    // layout analysis merges away come out here, at the cost of the reading order.
    // Engines without such a mode return nothing.
    virtual OcrResult recognize_scattered(const QString& image_path) {
        (void)image_path;
        return std::nullopt;
    }
    // A reading of the image as it was taken, only enlarged and set upright, for a photo
    // whose prepared image (page cropped, light evened out) gave nothing. Later second looks
    // read this image. Nothing when the prepared image is the image as taken, or for
    // engines without such a mode.
    virtual OcrResult recognize_as_taken(const QString& image_path) {
        (void)image_path;
        return std::nullopt;
    }
    // One line read again on its own, enlarged: the part of the image inside `box`, in the
    // coordinates of the rows this engine gave for the same image. Engines without such a
    // mode return nothing.
    virtual std::optional<QString> recognize_line(const QString& image_path, const QRect& box) {
        (void)image_path;
        (void)box;
        return std::nullopt;
    }
    // A harder look at the same line, for a value the plain look lost: the line is cut into
    // the pieces a person sees (at the table's rules and at wide gaps) and each is read on
    // its own in black and white, which keeps dot-matrix digits whole. The pieces' texts
    // are joined with two spaces. Engines without such a mode return nothing.
    virtual std::optional<QString> recognize_line_in_pieces(const QString& image_path, const QRect& box) {
        (void)image_path;
        (void)box;
        return std::nullopt;
    }
};

}  // namespace velumo
