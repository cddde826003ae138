#pragma once

#include <QString>

namespace velumo {

// The extension rules that decide which dropped files are accepted and how they are
// read. Only the name is looked at, never the content.

// From the last full stop of the last name component, lower case; empty when that full
// stop is the first or last character of the component (".pdf", "invoice.").
QString file_extension(const QString& path);

bool is_pdf_file(const QString& path);
bool is_image_file(const QString& path);
bool is_ofd_file(const QString& path);
bool is_supported_invoice_file(const QString& path);

}  // namespace velumo
