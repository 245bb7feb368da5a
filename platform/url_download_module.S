// The URL download service's module as read-only data of the executable. The build names the file in
// VOZIZUR_URL_DOWNLOAD_MODULE.
  .section .rodata.vozizur_url_download_module,"a",@progbits
  .balign 16
  .globl vozizur_url_download_module
  .type vozizur_url_download_module, @object
vozizur_url_download_module:
  .incbin VOZIZUR_URL_DOWNLOAD_MODULE
  .globl vozizur_url_download_module_end
vozizur_url_download_module_end:
  .byte 0

  .section .note.GNU-stack,"",@progbits
