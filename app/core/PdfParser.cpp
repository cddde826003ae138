#include "PdfParser.h"

#include "utils/MuPdfContext.h"
#include "utils/ServiceError.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QFile>
#include <QStringList>

#include <cmath>

namespace velumo {

namespace {

// Both libraries take UTF-8 file names on Windows and the local encoding elsewhere.
QByteArray libraryPath(const QString& path) {
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

}  // namespace

std::vector<PageSize> PdfParser::_read_page_sizes(const QString& pdf_path) {
    std::vector<PageSize> sizes;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(libraryPath(pdf_path).constData());
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            QPDFObjectHandle box = page.getMediaBox();
            if (!box.isRectangle())
                throw ServiceError(QStringLiteral("PDF 第 %1 页缺少有效的页面尺寸").arg(sizes.size() + 1));
            const QPDFObjectHandle::Rectangle rect = box.getArrayAsRectangle();
            sizes.emplace_back(std::abs(rect.urx - rect.llx), std::abs(rect.ury - rect.lly));
        }
    } catch (const ServiceError&) {
        throw;
    } catch (const std::exception& error) {
        throw ServiceError(QString::fromUtf8(error.what()));
    }
    // A document without pages cannot be shown, merged or printed.
    if (sizes.empty()) throw ServiceError(QStringLiteral("PDF 文件不包含任何页面"));
    return sizes;
}

QString PdfParser::_extract_text(const QString& pdf_path) {
    MuPdfContext ctx;
    const QByteArray path = libraryPath(pdf_path);
    const char* raw_path = path.constData();
    FzDocument document(ctx, ctx.call([&] { return fz_open_document(ctx, raw_path); }));
    fz_document* doc = document.get();
    const int count = ctx.call([&] { return fz_count_pages(ctx, doc); });
    QStringList pages;
    for (int number = 0; number < count; ++number) {
        FzPage page(ctx, ctx.call([&] { return fz_load_page(ctx, doc, number); }));
        fz_page* raw_page = page.get();
        FzBuffer buffer(ctx, ctx.call([&] { return fz_new_buffer_from_page(ctx, raw_page, nullptr); }));
        unsigned char* data = nullptr;
        const size_t length = fz_buffer_storage(ctx, buffer.get(), &data);
        pages.append(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(length)));
    }
    return pages.join(QLatin1Char('\n'));
}

PdfFileItem PdfParser::parse(const QString& pdf_path) const {
    PdfFileItem item;
    item.file_path = pdf_path;
    item.page_sizes = _read_page_sizes(pdf_path);
    item.page_count = int(item.page_sizes.size());
    const InvoiceInfo info = m_extractor.extract(_extract_text(pdf_path), pdf_path);
    item.is_invoice_document = info.is_invoice;
    item.invoice_number = info.invoice_number;
    item.issue_date = info.issue_date;
    item.total_amount = info.total_amount;
    item.status = ItemStatus::READY;
    item.source_type = SourceType::PDF;
    return item;
}

}  // namespace velumo
