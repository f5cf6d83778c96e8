#!/bin/sh
# Draws the pictures of the file manager into resources/images/ with ImageMagick: the swipe
# buttons (upload, download), the transfer buttons (pause, continue, retry), the small state icons,
# the row and swipe backgrounds, the empty-list and sign-in pictures and the file-type icons.
# Each glyph is drawn at four times its size and scaled down, for smooth edges.
#
#     sh resources/tools/make_file_manager_images.sh
set -e
cd "$(dirname "$0")/../images"

BLUE='#4f9be8'
WHITE='#f2f4f7'
GREEN='#5cc46a'
GREY='#8a929c'

# glyph NAME SIZE COLOUR DRAW...: a transparent square of SIZE points, drawn at 4x.
glyph() {
  name=$1 size=$2 colour=$3
  shift 3
  big=$((size * 4))
  convert -size ${big}x${big} xc:none -fill "$colour" -stroke none "$@" -resize ${size}x${size} "$name.png"
}

# Swipe buttons: arrows 46 points wide, up into a tray and down into one.
glyph SideBar_Slide_Icon_Upload 46 "$BLUE" \
  -draw "polygon 92,36 128,80 104,80 104,116 80,116 80,80 56,80" \
  -draw "rectangle 48,128 136,140" -draw "rectangle 48,104 60,140" -draw "rectangle 124,104 136,140"
glyph SideBar_Slide_Icon_Download 46 "$BLUE" \
  -draw "polygon 92,120 128,76 104,76 104,40 80,40 80,76 56,76" \
  -draw "rectangle 48,128 136,140" -draw "rectangle 48,104 60,140" -draw "rectangle 124,104 136,140"

# Transfer buttons: a ring with pause bars, a play triangle or a turning arrow.
ring="circle 72,72 72,20"
glyph SideBar_Download_Btn_Pause 36 "$WHITE" -stroke "$WHITE" -strokewidth 8 -fill none -draw "$ring" \
  -stroke none -fill "$WHITE" -draw "rectangle 54,48 66,96" -draw "rectangle 78,48 90,96"
glyph SideBar_Download_Btn_Go 36 "$WHITE" -stroke "$WHITE" -strokewidth 8 -fill none -draw "$ring" \
  -stroke none -fill "$WHITE" -draw "polygon 58,46 100,72 58,98"
glyph SideBar_Download_Btn_Refresh 36 "#ff6b5e" -stroke "#ff6b5e" -strokewidth 8 -fill none -draw "$ring" \
  -strokewidth 10 -draw "arc 46,46 98,98 -60 220" -stroke none -fill "#ff6b5e" -draw "polygon 88,36 112,58 84,66"

# State icons: 13 points (download, upload, paused) and the 10-point done mark.
glyph SideBar_Download_State_Icon_Download 13 "$BLUE" -draw "polygon 26,50 50,22 38,22 38,2 14,2 14,22 2,22"
glyph SideBar_Download_State_Icon_Upload 13 "$GREEN" -draw "polygon 26,2 50,30 38,30 38,50 14,50 14,30 2,30"
glyph SideBar_Download_State_Icon_Pause 13 "#f0b03c" -draw "rectangle 8,4 20,48" -draw "rectangle 32,4 44,48"
glyph SideBar_Download_State_Icon_Ok 10 "$GREEN" -fill none -stroke "$GREEN" -strokewidth 7 \
  -draw "polyline 5,22 16,33 35,8"

# Row background (stretched over the row) and the swipe view's veil.
convert -size 8x57 gradient:'#3b424d-#323841' SideBar_List_Bg.png
convert -size 8x57 xc:'rgba(18,22,28,0.6)' SideBar_Slide_Bg.png

# The empty list: a tray with a down arrow; the guest's cloud: a cloud with a lock.
glyph NoDownload 120 "$GREY" -draw "polygon 240,300 330,190 270,190 270,80 210,80 210,190 150,190" \
  -draw "rectangle 90,330 390,360" -draw "rectangle 90,250 120,360" -draw "rectangle 360,250 390,360"
convert -size 872x368 xc:none -fill "$GREY" \
  -draw "circle 330,210 330,120" -draw "circle 470,170 470,50" -draw "circle 580,220 580,140" \
  -draw "roundrectangle 250,200 660,300 50,50" \
  -fill '#2c313a' -draw "roundrectangle 400,200 510,280 10,10" \
  -fill none -stroke '#2c313a' -strokewidth 16 -draw "arc 420,140 490,230 180 360" \
  -resize 218x92 Account_BG_NoLogin.png

# File-type icons, 35 points: a page with a folded corner and a coloured mark.
page() {
  name=$1 colour=$2
  shift 2
  convert -size 140x140 xc:none -fill '#e9edf2' -draw "polygon 24,8 92,8 116,32 116,132 24,132" \
    -fill '#c4ccd6' -draw "polygon 92,8 92,32 116,32" -fill "$colour" "$@" -resize 35x35 "$name.png"
}
page FileType_Icon_Other "$GREY" -draw "rectangle 40,60 100,68" -draw "rectangle 40,80 100,88" \
  -draw "rectangle 40,100 84,108"
page Download_Icon_Text '#4f9be8' -draw "rectangle 40,52 100,60" -draw "rectangle 40,70 100,78" \
  -draw "rectangle 40,88 100,96" -draw "rectangle 40,106 80,114"
page FileType_Icon_Document '#3f7fd6' -draw "rectangle 36,48 104,116" -fill '#e9edf2' \
  -draw "rectangle 46,60 94,66" -draw "rectangle 46,76 94,82" -draw "rectangle 46,92 80,98"
page FileType_Icon_PDF '#d9463b' -draw "roundrectangle 34,64 106,108 8,8" -fill white \
  -font DejaVu-Sans-Bold -pointsize 30 -draw "text 42,98 'PDF'"
page FileType_Icon_Package '#b07b3c' -draw "rectangle 36,56 104,116" -fill '#e9edf2' \
  -draw "rectangle 64,56 76,116" -fill '#b07b3c' -draw "rectangle 62,76 78,86"
# Audio, image and video: the same marks under two names, by file extension (Download_Icon_*)
# and by MIME type (FileType_Icon_*).
audio() {
  page "$1" '#9b59d0' -draw "circle 56,100 56,86" -draw "circle 92,92 92,78" \
    -draw "rectangle 64,50 70,100" -draw "rectangle 100,42 106,92" -draw "polygon 64,50 106,42 106,54 64,62"
}
image() {
  page "$1" '#4caf6a' -draw "polygon 36,116 64,76 84,100 94,88 108,116" -fill '#f0b03c' -draw "circle 90,60 90,50"
}
video() {
  page "$1" '#e07a2e' -draw "roundrectangle 34,58 90,110 6,6" -draw "polygon 94,84 112,66 112,102"
}
for kind in Download_Icon FileType_Icon; do
  audio ${kind}_Audio
  image ${kind}_Image
  video ${kind}_Video
done
page Download_Icon_vurl '#4f9be8' -fill none -stroke '#4f9be8' -strokewidth 10 \
  -draw "roundrectangle 36,68 80,96 14,14" -draw "roundrectangle 62,68 106,96 14,14"

# No time stamps or other metadata: the same drawing gives the same bytes.
mogrify -strip SideBar_Slide_Icon_Upload.png SideBar_Slide_Icon_Download.png SideBar_Download_Btn_*.png \
  SideBar_Download_State_Icon_*.png SideBar_List_Bg.png SideBar_Slide_Bg.png NoDownload.png \
  Account_BG_NoLogin.png FileType_Icon_*.png Download_Icon_*.png
