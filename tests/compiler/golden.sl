
				Listing of golden.sc:	[script 5]


LINE/	OFFSET	CODE				NAME
LABEL	(HEX)




Hunk: dispatch  (14 bytes)
		    4	word	$2
		    6	dispatch	$65  	(start)
		    8	word	$0
		    a	dispatch	$50  	(door)
		    c	word	$0



Hunk: code  (14 bytes)



Method: init
		   12	pTos $8   	(size)
		   14	ldi  $1   
		   16	add
		   17	aTop $8   	(size)
		   19	selfID
		   1a	ret



Hunk: class  (40 bytes)

Object: Thing               
		   22	word	$0
		   24	word	$16
		   26	word	$5
		(properties)
		   28	word	$0
		   2a	word	$ffff
		   2c	word	$8000
		   2e	text  $92  	(label)
		   30	word	$4
		(property dictionary)
		   32	word	$0
		   34	word	$1
		   36	word	$2
		   38	word	$16
		   3a	word	$17
		(method dictionary)
		   3c	word	$1
		   3e	word	$15
		   40	word	$0
		(methods)
		   42	word	$12



Hunk: object  (26 bytes)

Object: door                
		   4a	word	$0
		   4c	word	$c
		   4e	word	$5
		(properties)
		   50	word	$0
		   52	word	$0
		   54	word	$0
		   56	text  $9a  	(label)
		   58	word	$4
		(method dictionary)
		   5a	word	$0
		   5c	word	$0
		(methods)



Hunk: code  (48 bytes)



Procedure: helper
		   62	lap  $1   	(a)
		   64	ret



Procedure: start
		   65	link $1   
		   67	lofsa$50  	(door)
		   6a	sat  $0   	(t)
		   6c	pushi$15  
		   6e	push0
		   6f	lofsa$50  	(door)
		   72	send
.0
		   74	lsl  $0   	(count)
		   76	ldi  $a   
		   78	lt?
		   79	bnt  $81  	(.1)
		   7c	+al  $0   	(count)
		   7e	jmp  $74  	(.0)
.1
		   81	pushi$3   
		   83	lst  $0   	(t)
		   85	pushi$5   
		   87	push0
		   88	call $62  	(helper)
		   8c	ret



Hunk: text  (22 bytes)
		   92	text	"a thing"
		   9a	text	"the door"



Hunk: far text  (4 bytes)



Hunk: variables  (6 bytes)
		   ac	word	$3



Hunk: fixups  (16 bytes)
		   b2	word	$4
		   b4	word	$0
		   b6	word	$2e
		   b8	word	$56
		   ba	word	$68
		   bc	word	$70



Hunk: end  (2 bytes)
	No errors.





PUBLICS:
	start               entry = 0       offset = $65  
	door                entry = 1       offset = $50  

OPTIMIZATIONS:
	optimize passes: 3
	resolve offset passes: 4
	double returns removed: 3
	load/push -> load to stack: 3
	loadi/push -> pushi: 2
	jumps to jumps removed: 0
	loadi of current acc: 0
	load of current acc: 0
	push of current stack: 0
	pushi of current stack: 0
	load to stack of current stack: 0
	pushi 0 -> push0: 2
	pushi 1 -> push1: 0
	pushi 2 -> push2: 0
	selfID/push -> pushSelf: 0
	selfID/send -> sendSelf: 0
