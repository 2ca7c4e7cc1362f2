#include "gallery/gallery_entries.h"

namespace zorvat::gallery {

void addDockGallery(Gallery&) {}

}  // namespace zorvat::gallery
