// The skin package, the window icon and the CJK fallback font as read-only data of the executable.
// The build names the files in VOZIZUR_SKIN_ARCHIVE, VOZIZUR_SKIN_ICON and VOZIZUR_CJK_FONT.
#if defined(VOZIZUR_SKIN_ARCHIVE)
  .section .rodata.vozizur_skin,"a",@progbits
  .balign 16
  .globl vozizur_skin_archive
  .type vozizur_skin_archive, @object
vozizur_skin_archive:
  .incbin VOZIZUR_SKIN_ARCHIVE
  .globl vozizur_skin_archive_end
vozizur_skin_archive_end:
  .byte 0
#endif

#if defined(VOZIZUR_SKIN_ICON)
  .section .rodata.vozizur_icon,"a",@progbits
  .balign 16
  .globl vozizur_skin_icon
  .type vozizur_skin_icon, @object
vozizur_skin_icon:
  .incbin VOZIZUR_SKIN_ICON
  .globl vozizur_skin_icon_end
vozizur_skin_icon_end:
  .byte 0
#endif

#if defined(VOZIZUR_CJK_FONT)
  .section .rodata.vozizur_font,"a",@progbits
  .balign 16
  .globl vozizur_cjk_font
  .type vozizur_cjk_font, @object
vozizur_cjk_font:
  .incbin VOZIZUR_CJK_FONT
  .globl vozizur_cjk_font_end
vozizur_cjk_font_end:
  .byte 0
#endif

  .section .note.GNU-stack,"",@progbits
