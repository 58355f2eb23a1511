# Writes one firmware image per family the diagnostics upgrade, named as their
# upgrade command recognises it and newer than the emulated drive of the demo
# set (so 'upgrade;-f:...;' works on a copy of it), into the folder OUT.
# Each holds the emulator's image tag, padded to 16 KB.
#   cmake -DOUT=folder -P QuellanSampleImages.cmake
set(images
  "t3b2000.dfi TR40 3B20"
  "d714000.bin DDS3 7140"
  "d903000.bin DDS4 9030"
  "da07000.bin DAT72 A070"
  "l1260-000.img LTO1 1260"
  "l1390-279.img LTO2 1390")
set(block_size 16384)
file(MAKE_DIRECTORY "${OUT}")
foreach(image IN LISTS images)
  string(REPLACE " " ";" fields "${image}")
  list(GET fields 0 name)
  list(GET fields 1 key)
  list(GET fields 2 revision)
  set(tag "FWIMG/${key}/${revision}/")
  string(LENGTH "${tag}" tag_length)
  math(EXPR padding "${block_size} - ${tag_length}")
  string(REPEAT "." ${padding} fill)
  file(WRITE "${OUT}/${name}" "${tag}${fill}")
endforeach()
