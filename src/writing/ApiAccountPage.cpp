/*
 * Hands the route "/api" and an empty optional to PlaceholderPage, adding nothing.
 */
#include "writing/ApiAccountPage.h"

ApiAccountPage::ApiAccountPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/api"), std::nullopt, parent)
{
}
