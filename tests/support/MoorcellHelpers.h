#pragma once

#include "support/MoorcellCalls.h"

#include <QByteArray>
#include <QPair>
#include <QUrl>

#include <optional>

class MoorcellRunner;

// What most tests of a running moorcell do first and often.
namespace MoorcellHelpers {

// Initialises a fresh moorcell ("api.init") and signs in as its first
// administrator ("boss"), with the service key the runner's program uses.
// nullopt on any failure.
std::optional<MoorcellCalls::SignedIn> signInFresh(const MoorcellRunner &service);

// A GET without a proxy: the status and the body (status 0 when no answer
// came within 15 s).
QPair<int, QByteArray> httpGet(const QUrl &url);
// The same for a multipart POST of the fields (a name may repeat), the body
// as it came, not decoded.
QPair<int, QByteArray> httpPost(const QUrl &url, const MoorcellCalls::Fields &fields);

} // namespace MoorcellHelpers
