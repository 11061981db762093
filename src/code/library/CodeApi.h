#pragma once

#include "service/Map.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Service wrappers for the code library: groups and their snippets. Each sends one method and returns the decoded reply unchanged (a transport failure arrives as code 101).

// "code.group.search" with no parameters. Reply: "group_list".
QCoro::Task<Map> searchCodeGroups();

// "code.group.save" with "id" (0 for a new group) and "name". Reply: "group".
QCoro::Task<Map> saveCodeGroup(const QString &name, qint64 id);

// "code.group.delete" with "id"; the group's snippets go with it.
QCoro::Task<Map> deleteCodeGroup(qint64 id);

// "code.search" with "gid" (0: every group), "page" (from 1) and "keyword"
// (may be ""). Reply: "code_list", "total".
QCoro::Task<Map> searchCodeSnippets(qint64 gid, const QString &keyword, qint64 page);

// "code.update" with "id", "content" and "sort" (9999 pins the snippet).
QCoro::Task<Map> updateCodeSnippet(qint64 id, const QString &content, qint64 sort);

// "code.delete" with "id".
QCoro::Task<Map> deleteCodeSnippet(qint64 id);

// "code.add" with "gid" and one "content_list" field per snippet (empty ones
// included). Reply: "code_list", the new records in the order sent.
QCoro::Task<Map> addCodeSnippets(qint64 gid, const QStringList &contents);
