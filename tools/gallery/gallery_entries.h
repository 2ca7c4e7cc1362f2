#pragma once
// Each panel's states, one function a panel, in its own file.

#include "gallery/gallery.h"

namespace zorvat::gallery {

void addGlassGallery(Gallery& gallery);
void addOverlayGallery(Gallery& gallery);
void addDictationGallery(Gallery& gallery);
void addFlowGallery(Gallery& gallery);
void addDockGallery(Gallery& gallery);
void addHudGallery(Gallery& gallery);
// Chat texts in Chinese, Japanese, Korean and emoji on the reply pills and a flow card.
void addScriptsGallery(Gallery& gallery);
// Cards where the placement puts them on a screen with a menu bar and a Dock.
void addScreenGallery(Gallery& gallery);

}  // namespace zorvat::gallery
