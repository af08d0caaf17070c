3,0,7,
0,"Recorder12\","Rec\",74,0,x,255,
1,"Lute\","Lt\",24,-12,x,65280,
2,"Twenty-six characters long\","Twelve chars\",5,0,x,0,
