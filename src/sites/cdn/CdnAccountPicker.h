#pragma once

#include "service/Map.h"

#include <qcoro/qcorotask.h>

class Page;

// How pickCdnAccount ended.
struct CdnAccountPick
{
    enum Outcome {
        Picked,        // account holds the chosen (or just added) CdnAccountRecord
        NothingPicked, // the picker was closed without a choice, or page is gone
        Failed,        // the list could not be loaded (its toast is shown)
    };
    Outcome outcome = NothingPicked;
    Map account;
};

// Lets the operator choose a Cloudflare account in a picker opened over
// askingDialog (the install confirmation or the HTTPS dialog). page is the
// page under that dialog (the install page or the site list): when it is no
// longer shown once the list has loaded, nothing is picked. current is the
// current HTTPS choice; the account whose id equals it is marked. With no
// account yet the picker offers a form that adds one, which is then picked.
QCoro::Task<CdnAccountPick> pickCdnAccount(Page *askingDialog, Page *page, qint64 current);
