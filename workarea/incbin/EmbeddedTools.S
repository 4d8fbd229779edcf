/* The tool executables as read-only data, with symbols at both ends: the
   assembler puts them into an ELF program's read-only data, or into a
   Windows program's (PE/COFF), whose sections are named differently. */
#if defined(__ELF__)
        .section .rodata.bootlume_tools, "a"
#else
        .section .rdata$bootlume_tools, "dr"
#endif
        .balign 16
        .globl bootlume_decoder_tool_begin, bootlume_decoder_tool_end
bootlume_decoder_tool_begin:
        .incbin DECODER_TOOL_PATH
bootlume_decoder_tool_end:
        .balign 16
        .globl bootlume_encoder_tool_begin, bootlume_encoder_tool_end
bootlume_encoder_tool_begin:
        .incbin ENCODER_TOOL_PATH
bootlume_encoder_tool_end:
#if defined(__ELF__)
        .section .note.GNU-stack, "", @progbits
#endif
