#pragma once

class VLFakeHttpServer;

// Pages for the home tiles' thumbnails, added to a fake origin (for example VLFakeWebOrigin):
//   /thumb/page?title=T&color=RRGGBB  a page titled T whose whole body is that colour
//   /thumb/notitle?color=RRGGBB       the same without a title
//   /thumb/endless                    the head of a page, then silence: the load never ends
void addThumbnailPages(VLFakeHttpServer &server);
