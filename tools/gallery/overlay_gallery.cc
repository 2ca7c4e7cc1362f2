#include "gallery/gallery_entries.h"

namespace zorvat::gallery {

void addOverlayGallery(Gallery&) {}

}  // namespace zorvat::gallery
