#include "AdPictures.h"

#include "SessionCrypto.h"
#include "Store.h"
#include "modules/SiteImages.h"
#include "modules/StaticFiles.h"

namespace moorcell {

namespace AdPictures {

std::string keep(Store &store, const std::string &path)
{
    const SiteImages::Picture picture = SiteImages::read(path, {maxBytes, "图片不能超过5MB"});
    // Named by content: the same picture dropped again is kept once.
    const std::string served =
        pathPrefix + SessionCrypto::sha256Hex(picture.bytes).substr(0, 32) + "." + picture.extension;
    store.transaction([&](Poco::Data::Session &session) {
        StaticFiles::put(session, served, picture.contentType, picture.bytes);
    });
    return served;
}

} // namespace AdPictures

} // namespace moorcell
