#pragma once

#include "service/Map.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

// The service calls of the article import dialog; each completes with the
// decoded reply.

// "article.import.txt": the dropped paths and the chosen category keys.
QCoro::Task<Map> importArticlesFromTxt(const QStringList &paths, const QStringList &cateKeys);
// "file.upload": the spreadsheet's bytes; the reply's "file" is the handle of
// the upload that the two calls below take.
QCoro::Task<Map> uploadFile(const FilePart &file);
// "file.excel.head": {"excel": {"head", "example"}} of the uploaded file.
QCoro::Task<Map> readExcelHead(const QString &file);
// "article.import.excel": the uploaded file with one mark per column.
QCoro::Task<Map> importArticlesFromExcel(const QString &file, const QList<int> &marks);
// "article.excel.demo": the reply's "excel_path" names the saved template.
QCoro::Task<Map> saveArticleExcelDemo();
