#pragma once

#include "service/Map.h"

#include <qcoro/qcorotask.h>

// Service wrappers for the image albums and their pictures. Each sends one method and returns the decoded reply unchanged (a transport failure arrives as code 101).

// "image.album.search" with no parameters. Reply: "album_list".
QCoro::Task<Map> searchAlbums();
