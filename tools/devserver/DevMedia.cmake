# The development back end's demo media, a short video (VP8 in WebM) and a
# voice clip (Opus in Ogg), made at build time from GStreamer's test sources
# and compiled in. Without gst-launch-1.0 the back end answers 404 for them.
find_program(NOLU_GST_LAUNCH gst-launch-1.0)
if(NOLU_GST_LAUNCH)
  set(dev_media ${CMAKE_CURRENT_BINARY_DIR}/devmedia)
  add_custom_command(
    OUTPUT ${dev_media}/clip.webm
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dev_media}
    COMMAND ${NOLU_GST_LAUNCH} -q videotestsrc num-buffers=60 pattern=ball ! video/x-raw,width=320,height=240,framerate=30/1
            ! vp8enc deadline=1 ! webmmux ! filesink location=${dev_media}/clip.webm
    VERBATIM)
  add_custom_command(
    OUTPUT ${dev_media}/voice.ogg
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dev_media}
    COMMAND ${NOLU_GST_LAUNCH} -q audiotestsrc num-buffers=94 wave=sine freq=440 ! audio/x-raw,rate=48000,channels=1
            ! opusenc ! oggmux ! filesink location=${dev_media}/voice.ogg
    VERBATIM)
  qt_add_resources(nolu_devserver_lib nolu_dev_media
    PREFIX /devmedia
    BASE ${dev_media}
    FILES ${dev_media}/clip.webm ${dev_media}/voice.ogg)
endif()
