#pragma once

#include "controls/FormControls.h"

#include <QString>

class QVBoxLayout;
class QWidget;

// The pieces that the account dialog and the picker's add form share.

// The two entries of a Cloudflare account, each in a row behind its label
// (70 pixels wide): "账号" with the hint "请输入Cloudflare邮箱账号" and
// "API密钥" with the hint "请输入Global API Key", whose text is masked. The
// options give the values, checks and change handlers; the hints, the masking
// and the labels are set here.
struct CloudflareFields
{
    AppTextField *account = nullptr;
    AppTextField *key = nullptr;
};
CloudflareFields addCloudflareFields(QVBoxLayout *column, QWidget *parent, AppTextFieldOptions account,
                                     AppTextFieldOptions key);

// The link "没有API密钥？去获取" in grey text of the accent colour: opens the
// Cloudflare dashboard's API token page (openCdnTokenPage).
QWidget *cdnTokenLink(QWidget *parent);
