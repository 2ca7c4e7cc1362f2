#include "gallery/gallery_entries.h"

namespace zorvat::gallery {

void addHudGallery(Gallery&) {}

}  // namespace zorvat::gallery
